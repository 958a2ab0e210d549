// Saving edited documents on real cabinets and real files: pictures by
// digest, the picture list, the stored form of the body, linked files moved
// into the attachment folder, and what a failed or cancelled save leaves.

#include "core/document/SavePipeline.h"
#include "core/attachments/AttachmentFolder.h"
#include "core/document/EditorText.h"
#include "core/document/PictureSource.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/PictureLinks.h"
#include "core/text/Digest.h"
#include "core/text/Escape.h"
#include "core/text/HtmlScan.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace morvia;
using morvia::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kPort = 10113;
const std::string kLocal = "http://127.0.0.1:10113";

std::string png(const std::string& payload)
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + payload;
}

std::string gif(const std::string& payload)
{
    return "GIF89a" + payload;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SavePipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
        m_doc = add("doc");
    }
    int add(const std::string& title)
    {
        NewNode n;
        n.title = title;
        return m_cabinet.newNode(n);
    }
    SaveReport save(int node, const std::string& html, std::function<FileMoveChoice(const std::string&)> ask = nullptr,
                    PictureFetcher fetcher = nullptr)
    {
        SaveSettings s;
        s.nodeId = node;
        s.server = LocalAddress(kPort);
        s.resourceBase = "/opt/morvia/morvia";
        s.fetcher = fetcher ? std::move(fetcher)
                            : [this](const std::string& url, const PictureLimits&, const std::atomic<bool>*) {
                                  ++m_fetches;
                                  FetchedPicture f;
                                  if (auto it = m_web.find(url); it != m_web.end()) {
                                      f.ok = true;
                                      f.body = it->second;
                                  } else {
                                      f.failure = "HTTP status 404";
                                  }
                                  return f;
                              };
        SavePipeline p(m_cabinet, s);
        p.analyse(html);
        m_asked.clear();
        p.decideFileMoves([&](const std::string& path) {
            m_asked.push_back(path);
            return ask ? ask(path) : FileMoveChoice{};
        });
        std::atomic<bool> cancel{false};
        return p.run(cancel);
    }
    std::string content(int node) { return m_cabinet.contentRow("Content", node).textOr(0, ""); }
    std::string link(int node) { return m_cabinet.contentRow("Link", node).textOr(0, ""); }
    int scalar(const std::string& sql) { return m_cabinet.db().runScalar(sql); }
    int images() { return scalar("select count(*) from TImages"); }

    TempDir m_dir;
    Cabinet m_cabinet;
    int m_doc = 0;
    std::map<std::string, std::string> m_web;
    int m_fetches = 0;
    std::vector<std::string> m_asked;
};

} // namespace

TEST_F(SavePipelineTest, PicturesAreStoredOncePerDigestAndAddressedByIt)
{
    const std::string a = png("first picture");
    const std::string fileA = m_dir.write("a.png", a);
    const std::string twin = m_dir.write("twin.PNG", a);
    m_web["http://example.com/b.gif?size=2"] = gif("second");
    const std::string html =
        "<p>x</p><img src=\"file://" + fileA + "\"><img src='file://" + twin
        + "'>"
          "<a href=\"http://example.com/b.gif?size=2\"><img src=\"http://example.com/b.gif?size=2\"></a>";
    SaveReport r = save(m_doc, html);
    ASSERT_EQ(SaveOutcome::Saved, r.outcome) << r.error;
    const std::string da = md5Hex(a);
    const std::string db = md5Hex(gif("second"));
    EXPECT_EQ(2, r.picturesAdded);
    EXPECT_EQ(2, images());
    EXPECT_EQ(da + "|" + db + "|", link(m_doc));
    // Twins share a row; the suffix keeps its letter case; a query string gives ".jpg";
    // the link around a picture follows it.
    EXPECT_EQ("<p>x</p><img src=\"/img/" + da + ".png\"><img src=\"/img/" + da
                  + ".PNG\">"
                    "<a href=\"/img/"
                  + db + ".jpg\"><img src=\"/img/" + db + ".jpg\"></a>",
              content(m_doc));
    EXPECT_EQ(".png",
              m_cabinet.db().runQuery("select FileType from TImages where MD5=?", {SqlValue::raw(da)}).textOr(0, ""));
    std::string stored;
    ASSERT_TRUE(decodeBlobText(
        m_cabinet.db().runQuery("select Data from TImages where MD5=?", {SqlValue::raw(db)}).textOr(0, ""), stored));
    EXPECT_EQ(gif("second"), stored);
    EXPECT_EQ(std::to_string(m_doc),
              m_cabinet.db().runQuery("select NodeId from TImages where MD5=?", {SqlValue::raw(da)}).textOr(0, ""));
    EXPECT_EQ(1, m_fetches);
}

TEST_F(SavePipelineTest, AnUnchangedBodySavesToTheSameBytes)
{
    const std::string pic = png("kept");
    const std::string digest = storeImage(m_cabinet, m_doc, pic, ".png");
    const std::string body = "<p>&#x4E2D;&#x6587; text</p><img src=\"/img/" + digest + ".png\" border=0>";
    m_cabinet.updateContent(m_doc, body, digest + "|");
    // The editor holds the absolute form and gives it back unchanged.
    const std::string filled = editorFillText(m_cabinet, m_doc, LocalAddress(kPort));
    EXPECT_EQ("<p>&#x4E2D;&#x6587; text</p><img src=\"" + kLocal + "/img/" + digest + ".png\" border=0>", filled);
    for (int round = 0; round < 2; ++round) {
        SaveReport r = save(m_doc, filled);
        ASSERT_EQ(SaveOutcome::Saved, r.outcome);
        EXPECT_EQ(0, r.picturesAdded);
        EXPECT_EQ(0, r.picturesDeleted);
        EXPECT_EQ(body, content(m_doc));
        EXPECT_EQ(digest + "|", link(m_doc));
        EXPECT_EQ(1, images());
    }
}

TEST_F(SavePipelineTest, RemovedPictureGoesUnlessAnotherDocumentListsIt)
{
    const int other = add("other");
    const std::string own = storeImage(m_cabinet, m_doc, png("own"), ".png");
    const std::string shared = storeImage(m_cabinet, m_doc, png("shared"), ".png");
    m_cabinet.updateContent(m_doc, "x", own + "|" + shared + "|");
    m_cabinet.updateContent(other, "y", shared + "|");
    SaveReport r = save(m_doc, "<p>no pictures now</p>");
    ASSERT_EQ(SaveOutcome::Saved, r.outcome);
    EXPECT_EQ(1, r.picturesDeleted);
    EXPECT_EQ("", link(m_doc));
    EXPECT_EQ(0, scalar("select count(*) from TImages where MD5='" + own + "'"));
    EXPECT_EQ(1, scalar("select count(*) from TImages where MD5='" + shared + "'"));

    // An old list of another form deletes nothing.
    const std::string third = storeImage(m_cabinet, other, png("third"), ".png");
    m_cabinet.updateContent(other, "y", third + "|x");
    ASSERT_EQ(SaveOutcome::Saved, save(other, "<p>none</p>").outcome);
    EXPECT_EQ(1, scalar("select count(*) from TImages where MD5='" + third + "'"));
}

TEST_F(SavePipelineTest, StoredFormOfTheBody)
{
    const std::string data = png("pasted bitmap");
    std::string b64;
    {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = 0;
        for (; i + 2 < data.size(); i += 3) {
            uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
            for (int k = 3; k >= 0; --k)
                b64 += t[(v >> (6 * k)) & 63];
        }
        if (data.size() - i == 1) {
            uint32_t v = uint8_t(data[i]) << 16;
            b64 += std::string{t[v >> 18], t[(v >> 12) & 63], '=', '='};
        } else if (data.size() - i == 2) {
            uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
            b64 += std::string{t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
        }
    }
    const std::string secret = m_dir.write("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n");
    const std::string html =
        "<p onclick=\"alert(1)\" twffan=\"done\">中 and 😀</p><script>alert(2)</script>"
        "<img src=\"data:image/png;base64,"
        + b64
        + "\" onerror=\"x()\">"
          "<img src=\"file://"
        + secret
        + "\">"
          "<img src=\"sysimage/emot/1.gif\"><img src=\"res:///opt/morvia/morvia//sysimage/emot/2.gif\">";
    SaveReport r = save(m_doc, html);
    ASSERT_EQ(SaveOutcome::Saved, r.outcome);
    const std::string d = md5Hex(data);
    EXPECT_EQ(1, r.picturesAdded);
    EXPECT_EQ(1, r.picturesKept);
    EXPECT_FALSE(r.unsupportedPictures);
    EXPECT_EQ("资料保存成功！其中1张图片未能保存，保留了原地址。", SavePipeline::noticeFor(r));
    EXPECT_EQ(d + "|", link(m_doc));
    const std::string body = content(m_doc);
    EXPECT_NE(std::string::npos, body.find("<p>&#x4E2D; and &#x1F600;</p>")) << body;
    EXPECT_EQ(std::string::npos, body.find("script")) << body;
    EXPECT_EQ(std::string::npos, body.find("onerror")) << body;
    EXPECT_NE(std::string::npos, body.find("<img src=\"/img/" + d + ".png\">")) << body;
    // The key stays where it is: its address is kept, its bytes are not stored.
    EXPECT_NE(std::string::npos, body.find("<img src=\"file://" + secret + "\">")) << body;
    EXPECT_EQ(1, images());
    EXPECT_NE(std::string::npos, body.find("<img src=\"sysimage/emot/1.gif\"><img src=\"sysimage/emot/2.gif\">"))
        << body;
    for (unsigned char c : body)
        EXPECT_LT(c, 127);
}

TEST_F(SavePipelineTest, PictureAddressesTheCabinetCannotHold)
{
    m_web["http://example.com/page.html"] = "<html>not a picture</html>";
    SaveReport r = save(m_doc, "<img src=\"res://elsewhere/pic.gif\"><img src=\"pic.gif\">"
                               "<img src=\"http://example.com/page.html\"><img src=\"http://example.com/missing.png\">"
                               "<img src=\"ftp://example.com/a.png\"><img src=\"file:///no/such/file.png\">");
    ASSERT_EQ(SaveOutcome::Saved, r.outcome);
    EXPECT_TRUE(r.unsupportedPictures);
    // The relative "pic.gif" is not stored either and is counted with the rest.
    EXPECT_EQ(5, r.picturesKept);
    EXPECT_EQ("资料保存成功！其中5张图片未能保存，保留了原地址。", SavePipeline::noticeFor(r));
    EXPECT_EQ(0, images());
    EXPECT_EQ("", link(m_doc));
    EXPECT_NE(std::string::npos, content(m_doc).find("<img src=\"http://example.com/missing.png\">"));
}

TEST_F(SavePipelineTest, CancelledOrAnotherCabinetWritesNothing)
{
    const std::string file = m_dir.write("a.png", png("a"));
    SaveSettings s;
    s.nodeId = m_doc;
    s.server = LocalAddress(kPort);
    {
        SavePipeline p(m_cabinet, s);
        p.analyse("<img src=\"file://" + file + "\">");
        std::atomic<bool> cancel{true};
        EXPECT_EQ(SaveOutcome::Cancelled, p.run(cancel).outcome);
    }
    {
        SavePipeline p(m_cabinet, s);
        p.analyse("<p>new</p>");
        ASSERT_TRUE(createCabinetFile(m_dir.file("other.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("other.fly"), [](const std::string&) {}));
        std::atomic<bool> cancel{false};
        EXPECT_EQ(SaveOutcome::Cancelled, p.run(cancel).outcome);
    }
    EXPECT_EQ(0, images());
}

TEST_F(SavePipelineTest, FailedWriteLeavesCabinetAndFilesAsTheyWere)
{
    const std::string outside = m_dir.write("report.txt", "the report");
    fs::create_directories(m_dir.path() / "attachment");
    m_cabinet.updateContent(m_doc, "<p>before</p>", "");
    m_cabinet.db().runStatement(
        "create trigger refuse before insert on TImages begin select raise(abort, 'refused'); end");
    const std::string pic = m_dir.write("p.png", png("p"));
    SaveReport r = save(
        m_doc, "<a href=\"morvia:file:" + encodePathForUrl(outside) + "\">report</a><img src=\"file://" + pic + "\">",
        [](const std::string&) {
            return FileMoveChoice{FileMoveAnswer::Move, false};
        });
    EXPECT_EQ(SaveOutcome::Failed, r.outcome);
    EXPECT_EQ("您当前文档在保存的过程中出现错误，这些数据是没有被保存到资料柜中的。", SavePipeline::noticeFor(r));
    EXPECT_EQ("<p>before</p>", content(m_doc));
    EXPECT_EQ(0, images());
    EXPECT_EQ("the report", readFile(outside));
    EXPECT_TRUE(fs::is_empty(m_dir.path() / "attachment"));
}

TEST_F(SavePipelineTest, LinkedFilesMoveIntoTheAttachmentFolder)
{
    const fs::path attach = m_dir.path() / "attachment";
    fs::create_directories(m_dir.path() / "out" / "sub");
    const std::string moved = m_dir.write("out/a.b.txt", "new bytes");
    const std::string copied = m_dir.write("out/sub/copy me.txt", "copy");
    const std::string sameName = m_dir.write("out/sub/a.b.txt", "other bytes");
    const std::string kept = m_dir.write("out/keep.txt", "keep");
    fs::create_directories(attach);
    std::ofstream(attach / "a.b.txt") << "old bytes"; // same size, other bytes
    auto href = [](const std::string& p) { return "morvia:file:" + encodePathForUrl(p); };
    const std::string html = "<a href=\"" + href(moved) + "\">1</a><a href=\"" + href(copied)
                             + "\">2</a>"
                               "<a href=\""
                             + href(moved) + "\">again</a><a href=\"" + href(sameName)
                             + "\">3</a>"
                               "<a href=\""
                             + href(kept)
                             + "\">4</a><a href=\"morvia:file:relative.txt\">5</a>"
                               "<a href=\""
                             + href(m_dir.file("out/none.txt")) + "\">6</a>";
    int asked = 0;
    SaveReport r = save(m_doc, html, [&](const std::string& path) {
        ++asked;
        if (path == moved)
            return FileMoveChoice{FileMoveAnswer::Move, false};
        if (path == copied)
            return FileMoveChoice{FileMoveAnswer::Move, true};
        return FileMoveChoice{FileMoveAnswer::KeepAll, false};
    });
    ASSERT_EQ(SaveOutcome::Saved, r.outcome) << r.error;
    // Each file once; nothing asked after "全部不移动"; missing and relative files not at all.
    EXPECT_EQ((std::vector<std::string>{moved, copied, sameName}), m_asked);
    EXPECT_EQ(3, asked);
    EXPECT_EQ("new bytes", readFile((attach / "a(1).b.txt").string()));
    EXPECT_EQ("old bytes", readFile((attach / "a.b.txt").string()));
    EXPECT_EQ("copy", readFile((attach / "copy me.txt").string()));
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(copied));
    EXPECT_TRUE(fs::exists(sameName));
    const std::string body = content(m_doc);
    EXPECT_NE(std::string::npos, body.find("<a href=\"morvia:file:attachment\\a(1).b.txt\">1</a>"
                                           "<a href=\"morvia:file:attachment\\copy%20me.txt\">2</a>"
                                           "<a href=\"morvia:file:attachment\\a(1).b.txt\">again</a>"
                                           "<a href=\""
                                           + href(sameName) + "\">3</a>"))
        << body;
    EXPECT_EQ((std::vector<std::string>{moved, copied}), r.movedFiles);

    // Saved again with a copy of the same bytes elsewhere: no second copy.
    const std::string again = m_dir.write("out/copy me.txt", "copy");
    r = save(m_doc, "<a href=\"" + href(again) + "\">x</a>", [](const std::string&) {
        return FileMoveChoice{FileMoveAnswer::MoveAll, true};
    });
    ASSERT_EQ(SaveOutcome::Saved, r.outcome);
    EXPECT_FALSE(fs::exists(attach / "copy me(1).txt"));
    EXPECT_NE(std::string::npos, content(m_doc).find("morvia:file:attachment\\copy%20me.txt"));
}

TEST(AttachmentFolder, NamesAndRefusals)
{
    const struct
    {
        const char* name;
        int k;
        const char* expected;
    } numbered[] = {{"a.b.txt", 1, "a(1).b.txt"},
                    {"a.b.txt", 12, "a(12).b.txt"},
                    {"README", 1, "README(1)"},
                    {".bashrc", 2, "(2).bashrc"}};
    for (const auto& c : numbered)
        EXPECT_EQ(c.expected, AttachmentFolder::numberedName(c.name, c.k)) << c.name;
    EXPECT_FALSE(AttachmentFolder::fileName("/x/.."));
    EXPECT_FALSE(AttachmentFolder::fileName("/x/."));
    EXPECT_FALSE(AttachmentFolder::fileName("/x/"));
    EXPECT_EQ("a b.txt", AttachmentFolder::fileName("/x/a b.txt"));

    TempDir dir;
    const std::string file = dir.write("f.txt", "f");
    // A FIFO is no file to move (and reading it must not hang).
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    {
        AttachmentFolder folder(dir.path().string());
        EXPECT_EQ(AttachmentFolder::Result::Refused, folder.stage(fifo, true).result);
        EXPECT_EQ(AttachmentFolder::Result::Refused, folder.stage(dir.file("missing"), true).result);
        EXPECT_EQ(AttachmentFolder::Result::Staged, folder.stage(file, false).result);
        // Destroyed without commit: the staged file goes, the original stays.
    }
    EXPECT_FALSE(fs::exists(dir.path() / "attachment" / "f.txt"));
    EXPECT_TRUE(fs::exists(file));

    // The folder is the cabinet's own: a symbolic link there is not followed.
    TempDir linked;
    fs::create_directories(linked.path() / "elsewhere");
    fs::create_directory_symlink(linked.path() / "elsewhere", linked.path() / "attachment");
    const std::string g = linked.write("g.txt", "g");
    AttachmentFolder folder(linked.path().string());
    EXPECT_EQ(AttachmentFolder::Result::Refused, folder.stage(g, false).result);
    EXPECT_TRUE(fs::is_empty(linked.path() / "elsewhere"));
    EXPECT_TRUE(fs::exists(g));
}

TEST(PictureSource, AddressesAndSuffixes)
{
    PictureSource source(LocalAddress(kPort), "/opt/morvia/morvia");
    const std::string hex = "0123456789ABCDEF0123456789ABCDEF";
    const struct
    {
        std::string src;
        PictureOrigin origin;
    } cases[] = {
        {"", PictureOrigin::None},
        {kLocal + "/img/" + hex + ".jpg", PictureOrigin::Stored},
        {"/img/" + hex + ".png", PictureOrigin::Stored},
        {"http://127.0.0.1:10114/img/" + hex + ".jpg", PictureOrigin::Web},
        {"http://evil.example:10113/img/" + hex + ".jpg", PictureOrigin::Web},
        {kLocal + "/img/" + hex + ".jpg?x", PictureOrigin::Web},
        {"sysimage/emot/1.gif", PictureOrigin::Builtin},
        {"res://x/y//sysimage_pen.gif", PictureOrigin::Builtin},
        {"res://x/y//other.gif", PictureOrigin::Unsupported},
        {"images/a.gif", PictureOrigin::Unsupported},
        {"FILE:///tmp/a.png", PictureOrigin::File},
        {"data:image/png;base64,AAAA", PictureOrigin::Data},
        {"HTTPS://example.com/a.png", PictureOrigin::Web},
        {"blob:http://x/1", PictureOrigin::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.origin, source.classify(c.src).origin) << c.src;
    EXPECT_EQ(hex, source.classify("/img/" + std::string("0123456789abcdef0123456789abcdef") + ".gif").digest);
    EXPECT_EQ("sysimage_pen.gif", source.classify("res://x/y//sysimage_pen.gif").rewritten);
    EXPECT_EQ("sysimage/emot/3.gif", source.classify("res:///opt/m/m//sysimage/emot/3.gif").rewritten);

    const struct
    {
        const char* src;
        const char* extension;
    } suffixes[] = {{"http://x/a.png?w=2", ".jpg"},
                    {"a.PNG", ".PNG"},
                    {"a.Gif", ".Gif"},
                    {"noext", ".jpg"},
                    {"a.html", ".jpg"},
                    {"a.bmp", ".jpg"},
                    {"http://x.com/a", ".jpg"},
                    {"a.jpeg", ".jpg"}};
    for (const auto& c : suffixes)
        EXPECT_EQ(c.extension, PictureSource::extension(c.src)) << c.src;

    EXPECT_EQ("/a b/c+d.png", PictureSource::filePath("file:///a%20b/c+d.png"));
    EXPECT_EQ("/x.png", PictureSource::filePath("file://localhost/x.png"));
    EXPECT_FALSE(PictureSource::filePath("file://host/x.png"));

    std::string bmp(26, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    const struct
    {
        std::string bytes;
        bool picture;
    } signatures[] = {{png("x"), true},
                      {"\xFF\xD8\xFF\xE0", true},
                      {gif("x"), true},
                      {"GIF90a", false},
                      {bmp, true},
                      {"BMW is a car, not a bitmap", false},
                      {"RIFF1234WEBPVP8 ", true},
                      {std::string("\0\0\1\0\1\0", 6) + std::string(16, 'x'), true},
                      {"<html>", false},
                      {"", false}};
    for (const auto& c : signatures)
        EXPECT_EQ(c.picture, PictureSource::hasPictureSignature(c.bytes)) << c.bytes;
}

TEST(EditorText, FillAndInsertedBlocks)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"<img src=\"/img/AB.jpg\">", "<img src=\"http://127.0.0.1:10113/img/AB.jpg\">"},
        {"<img src='/img/AB.jpg'><img src=/img/C.png>",
         "<img src='http://127.0.0.1:10113/img/AB.jpg'><img src=http://127.0.0.1:10113/img/C.png>"},
        {"see /img/ here and x/img/y", "see /img/ here and x/img/y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, absolutePictureAddresses(c.in, LocalAddress(kPort))) << c.in;
    EXPECT_EQ("/a%20b/%E4%B8%AD%7C%22.txt", encodePathForUrl("/a b/中|\".txt"));
    EXPECT_EQ("/a b/中|\".txt", percentDecode(encodePathForUrl("/a b/中|\".txt")));
    EXPECT_EQ("/a%7Cb|/c|", batchFileList({"/a|b", "/c"}));
    EXPECT_EQ(
        "<div style=\"border:#CCCCCC 1px dotted;TABLE-LAYOUT:fixed; margin:6px;width:95%;background-color:#f3f3f3;\">"
        "<FONT style=\"FONT-WEIGHT: bold; COLOR: #990000\">批量图片：</FONT><BR>"
        "<p><a target=_blank href=\"file:///p/1.png\"><img src=\"file:///p/1.png\" border=0></a></p></div>",
        batchImageHtml({fileUrlOf("/p/1.png")}));
}

TEST(HtmlScan, AttributesAsTheParserReadsThem)
{
    const std::string html =
        "<p>a</p><A HREF='x&amp;y' id=1><IMG Src=\"pic.gif\" alt></A><textarea><img src=no></textarea>";
    const auto elements = scanHtml(html);
    ASSERT_EQ(4u, elements.size());
    EXPECT_EQ("a", elements[1].tag);
    EXPECT_EQ("x&y", elements[1].attribute("href")->value);
    EXPECT_EQ("img", elements[2].tag);
    EXPECT_EQ(1, elements[2].parent);
    const HtmlAttribute* src = elements[2].attribute("src");
    EXPECT_EQ("\"pic.gif\"", html.substr(src->valueBegin, src->valueEnd - src->valueBegin));
    EXPECT_EQ("Src=\"pic.gif\"", html.substr(src->begin, src->end - src->begin));
    EXPECT_EQ("textarea", elements[3].tag);
    EXPECT_EQ(
        "<p>a</p><A HREF=\"z\" id=1><IMG  alt></A><textarea><img src=no></textarea>",
        applyHtmlEdits(html, {{src->begin, src->end, ""},
                              {elements[1].attributes[0].valueBegin, elements[1].attributes[0].valueEnd, "\"z\""}}));
}
