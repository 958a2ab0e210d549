/*
 * Drives the page generators through the workspace's router the way a connection would, against a
 * cabinet file created fresh in a temporary folder for each test. get builds a GET request and
 * returns the whole answer a BufferResponder collects. page cuts off the headers at the first
 * blank line and turns character references back into UTF-8, so expectations can be written as
 * plain text. Page views count reads in memory, so count flushes them before reading TTree. The
 * title cut and the read-only cabinet are tested without the fixture; the read-only test builds
 * its own router.
 */
#include "core/http/HttpResponse.h"
#include "core/http/Router.h"
#include "core/pages/CabinetPages.h"
#include "core/pages/PageGenerators.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"

#include "core/text/Escape.h"
#include "core/workspace/Workspace.h"

#include "ActiveContent.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace morvia;
using morvia::test::TempDir;

namespace {

const std::string kBase = "/opt/morvia/morvia";

std::string res(const std::string& name)
{
    return "res://" + kBase + "//" + name;
}

// Reads the file as raw bytes so the read-only test can compare it byte for byte, before and
// after.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new cabinet file. Notices from opening are ignored, while notices
        // raised later go to m_notices.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
        m_state.setNoticeSink([this](const std::string& t) { m_notices.push_back(t); });
    }

    // Returns the id newNode gives the node. Author and keyword default to empty, which the
    // document page shows as 无.
    int add(const std::string& title, int parent, NodeType type, const std::string& author = "",
            const std::string& keyword = "")
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.type = type;
        n.author = author;
        n.keyword = keyword;
        return m_cabinet.newNode(n);
    }
    // The stored count once the reads kept in memory are written.
    int count(int id)
    {
        EXPECT_TRUE(m_cabinet.flushReadCounts());
        return m_cabinet.db().runScalar("select Count from TTree where NodeId=" + std::to_string(id));
    }

    // The whole answer of a GET, through the router as a connection would see it.
    std::string get(const std::string& path)
    {
        HttpRequest request;
        request.method = "GET";
        request.path = path;
        request.version = "HTTP/1.0";
        // The answer is collected in memory exactly as it would be written to a socket: status
        // line, headers, blank line, body.
        BufferResponder out(request, kBase);
        m_router.route(request, out);
        return out.output;
    }
    // The page body of an answer, back in UTF-8.
    std::string page(const std::string& path)
    {
        std::string answer = get(path);
        size_t end = answer.find("\r\n\r\n");
        // An answer with no blank line comes back whole. Otherwise everything after the first
        // \r\n\r\n is the body.
        return end == std::string::npos ? answer : fromCharRefs(answer.substr(end + 4));
    }
    // This is the form page() returns for an error answer, so the two compare directly.
    std::string errorPage() { return errorPageBody(kBase); }

    TempDir m_dir;
    // Members initialise in declaration order, so m_dir and m_workspace exist before the three
    // references below bind to parts of the workspace.
    Workspace m_workspace{kBase};
    Cabinet& m_cabinet = m_workspace.cabinet();
    AppState& m_state = m_workspace.state();
    Router& m_router = m_workspace.router();
    std::vector<std::string> m_notices;
};

} // namespace

// Titles longer than the limit are cut and marked with "...". In these cases a Chinese character
// counts as two bytes. Twenty such characters fit exactly, but after a leading "a" only nineteen
// fit, since a twentieth would need bytes 40 and 41.
TEST(ShortTitle, CutsWholeCharactersAtFortyBytes)
{
    struct
    {
        std::string title;
        std::string shown;
    } cases[] = {
        {std::string(40, 'a'), std::string(40, 'a')},
        {std::string(41, 'a'), std::string(40, 'a') + "..."},
        {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十"},
        {"一二三四五六七八九十一二三四五六七八九十一", "一二三四五六七八九十一二三四五六七八九十..."},
        {"a一二三四五六七八九十一二三四五六七八九十", "a一二三四五六七八九十一二三四五六七八九..."},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.shown, CabinetPages::shortTitle(c.title)) << c.title;
}

TEST_F(PagesTest, RootFolderPage)
{
    const int doc = add("顶层资料", 0, NodeType::Document);
    const std::string p = page("/dir/0");
    const std::string head =
        "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><head><link href=\""
        + res("t0.html") + "\" rel=\"stylesheet\" type=\"text/css\"><link href=\"" + res("search_css.html")
        + "\" rel=\"stylesheet\" type=\"text/css\"><script src=\"" + res("jquery.js") + "\"></script><script src=\""
        + res("main.js") + "\"></script></head><body>" + "<div id=\"Loading\" style=\"display:none\"></div>"
        + "<div id=\"dir_header\" style=\"background:url('" + res("logo.png")
        + "') no-repeat right\"><div id=\"pathway\"><span class=pathway>当前位置:</span><span "
          "class=\"dir\">资料柜</span></div></div>";
    EXPECT_EQ(0u, p.find(head)) << p.substr(0, 900);
    EXPECT_NE(std::string::npos, p.find("<a href=MORVIA:adddir:0 title=新建目录>"));
    // Even at the root, the 上级目录 link points to folder 0.
    EXPECT_NE(std::string::npos, p.find("<a class=item href=MORVIA:dir:0   title=回到上一级目录>上级目录</a>"));
    EXPECT_NE(std::string::npos,
              p.find("<a class=\"text\" title=\"顶层资料\" href=MORVIA:app:" + std::to_string(doc) + ">顶层资料</a>"));
    EXPECT_EQ(std::string::npos, p.find("MORVIA:DIR:0\">资料柜</a>")); // the root shows no link to itself
    // The page must end with the search box, whose button sends the box's text after
    // morvia:search:.
    const std::string tail =
        "</div><p>&nbsp;</p><div id=\"search\"><div class=\"header\">搜索</div><div class=\"content\"><img "
        "class=\"content\" src=\""
        + res("search_logo.png")
        + "\"><input id=\"tt\" name=\"tt\" value=\"\" type=\"text\" /><input id=\"submit\" "
          "onclick=\"javascript:parent.location='morvia:search:'+tt.value.replace(' ','_');\"value=\"搜索\" "
          "type=\"submit\" /></div></div></body></html>";
    EXPECT_EQ(p.size() - tail.size(), p.rfind(tail));
    // Listing a folder counts no read for the documents in it and records the shown folder as
    // current.
    EXPECT_EQ(0, count(doc));
    EXPECT_EQ(0, m_state.currentFolder());
}

TEST_F(PagesTest, NestedFolderPathLineAndReadCount)
{
    const int outer = add("外层", 0, NodeType::Folder);
    const int inner = add("内层", outer, NodeType::Folder);
    // The path is matched regardless of case, so /DIR/ works like /dir/.
    const std::string p = page("/DIR/" + std::to_string(inner));
    // Each ancestor from 资料柜 down is a link, with a dot span between entries. The shown folder
    // ends the line as plain text.
    const std::string pathLine =
        "<span class=pathway>当前位置:</span><a class=\"pathway\" href=\"MORVIA:DIR:0\">资料柜</a><span "
        "class=\"dot\"></span><a class=\"pathway\" href=\"MORVIA:DIR:"
        + std::to_string(outer) + "\">外层</a><span class=\"dot\"></span><span class=\"dir\">内层</span></div>";
    EXPECT_NE(std::string::npos, p.find(pathLine)) << p;
    EXPECT_NE(std::string::npos,
              p.find("<a class=item href=MORVIA:dir:" + std::to_string(outer) + "   title=回到上一级目录>"));
    // Each view of a folder page adds one to that folder's own read count.
    EXPECT_EQ(1, count(inner));
    page("/dir/" + std::to_string(inner));
    EXPECT_EQ(2, count(inner));
    EXPECT_EQ(inner, m_state.currentFolder());
}

TEST_F(PagesTest, ChildrenFoldersFirstAndCheckBoxesOnlyOnDocuments)
{
    const int f = add("F", 0, NodeType::Folder);
    const int d1 = add("D1", f, NodeType::Document);
    const int s1 = add("S1", f, NodeType::Folder);
    const int d2 = add("D2 \"quoted\"", f, NodeType::Document);
    const int s2 = add("S2", f, NodeType::Folder);
    const int d3 = add("D3", f, NodeType::Document);
    const std::string p = page("/dir/" + std::to_string(f));
    std::vector<size_t> positions;
    for (int id : {s2, s1}) // folders by Turn: the newer folder first
        positions.push_back(p.find("<a class=\"image\" href=MORVIA:DIR:" + std::to_string(id)
                                   + "><img alt=目录 border=0 src=" + res("DIR.BMP") + ">"));
    // Documents follow all folders, in the order they were added. The positions are checked as one
    // ordered sequence.
    for (int id : {d1, d2, d3})
        positions.push_back(
            p.find("href=MORVIA:app:" + std::to_string(id) + "><img alt=资料 border=0 src=" + res("FILE.BMP") + ">"));
    for (size_t i = 0; i < positions.size(); ++i) {
        ASSERT_NE(std::string::npos, positions[i]) << i;
        if (i) {
            EXPECT_LT(positions[i - 1], positions[i]) << i;
        }
    }
    // Only documents carry a checkbox holding their id.
    for (int id : {d1, d2, d3})
        EXPECT_NE(std::string::npos, p.find("<input type=\"checkbox\" value=\"" + std::to_string(id) + "\"></input>"));
    for (int id : {s1, s2})
        EXPECT_EQ(std::string::npos, p.find("<input type=\"checkbox\" value=\"" + std::to_string(id) + "\""));
    // The tooltip shows a double quote as an apostrophe; the tile text keeps it.
    EXPECT_NE(std::string::npos, p.find("<a class=\"text\" title=\"D2 'quoted'\" href=MORVIA:app:" + std::to_string(d2)
                                        + ">D2 \"quoted\"</a>"));
    // Folder tiles carry 属性 and 删除 links to their own id.
    EXPECT_NE(std::string::npos,
              p.find("<a class=\"opt\" href=MORVIA:pro:" + std::to_string(s1)
                     + ">属性</a><a class=\"opt1\" href=MORVIA:del:" + std::to_string(s1) + ">删除</a><br /><span>"));
}

TEST_F(PagesTest, MissingFolderAnswersWithTheScriptThatGoesToTheTop)
{
    // A missing folder still answers 200. Its body is a script that sets window.location to
    // /dir/0, and one notice is raised. The state keeps the requested id as the current folder.
    const std::string answer = get("/dir/99999");
    EXPECT_EQ(0u, answer.find("HTTP/1.0 200")) << answer;
    EXPECT_EQ("<script>window.location=\"/dir/0\";</script>", answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(99999, m_state.currentFolder());
    EXPECT_EQ(std::vector<std::string>{"没有找到您请求的目录，自动返回到根目录！"}, m_notices);
}

TEST_F(PagesTest, ParentCycleDoesNotHang)
{
    const int a = add("A", 0, NodeType::Folder);
    const int b = add("B", a, NodeType::Folder);
    // Making A's parent B closes a loop. The page must still come back with B shown, so the path
    // walk cannot follow parents forever.
    m_cabinet.db().runStatement("update TTree set ParentId=" + std::to_string(b)
                                + " where NodeId=" + std::to_string(a));
    const std::string p = page("/dir/" + std::to_string(b));
    EXPECT_NE(std::string::npos, p.find("<span class=\"dir\">B</span>"));
}

TEST_F(PagesTest, DocumentPageCountsOneReadAndRewritesSystemPictures)
{
    const int doc = add("文档", 0, NodeType::Document, "", "");
    m_cabinet.writeContent(doc, "<p>表情 <img src=\"sysimage/emot/1.gif\"></p>", "");
    m_cabinet.db().runStatement("update TTree set MarkTime='2000-01-01 00:00:00' where NodeId=" + std::to_string(doc));
    const std::string p = page("/" + std::to_string(doc));
    EXPECT_EQ(
        0u,
        p.find("<html><head><title>文档</title><link href=\"" + res("t0.html")
               + "\" rel=\"stylesheet\" type=\"text/css\"><script src=\"" + res("jquery.js")
               + "\"></script><script src=\"" + res("main.js")
               + "\"></script></head><body><div id=\"Loading\" "
                 "style=\"display:none\"></div><table boder=0 align=center width=80% valign=top><tr><td align=left>"));
    EXPECT_NE(std::string::npos,
              p.find("<br/></td></tr><tr><td align=left><div style=\"position:relative;overflow:auto\"><div "
                     "id=\"TContent\"><p>表情 <img src=\"res://"
                     + kBase + "//sysimage/emot/1.gif\"></p></div></div></td></tr><tr><td align=left><br/><br/>"));
    // An empty author and an empty keyword both show as 无.
    EXPECT_NE(std::string::npos, p.find("作者：无"));
    EXPECT_NE(std::string::npos, p.find("关键字：无"));
    EXPECT_EQ(p.size() - std::string("</td></tr></table></html>").size(), p.rfind("</td></tr></table></html>"));
    // One view counts exactly one read and moves MarkTime off the old value.
    EXPECT_EQ(1, count(doc));
    EXPECT_NE(0, m_cabinet.db().runScalar("select count(*) from TTree where MarkTime<>'2000-01-01 00:00:00'"));
}

TEST_F(PagesTest, DocumentHeaderAndAttachmentBlocks)
{
    const int parent = add("目录", 0, NodeType::Folder);
    const int doc = add("报告", parent, NodeType::Document, "张三", "周报");
    const std::string d = std::to_string(doc);
    std::string p = page("/" + d);
    const std::string bar =
        "<font color=ab0f0d style=\"font-size:24px\">文件操作:</font><NOBR><a href=morvia:dir:" + std::to_string(parent)
        + ">上级目录</a>&nbsp;|&nbsp;<a href=MORVIA:pro:" + d + ">属性</a>&nbsp;|&nbsp;<a href=MORVIA:del:" + d
        + ">删除</a>&nbsp;|&nbsp;<a href=#attach>附件</a>&nbsp;|&nbsp;<a href=MORVIA:doedit>编辑</a>&nbsp;|&nbsp;<a "
          "href=MORVIA:dosearch >查找</a>&nbsp;|&nbsp;<a href=MORVIA:dosave>保存</a>&nbsp;|&nbsp;<a "
          "href=MORVIA:doclose>关闭</a>&nbsp;|&nbsp;<a href=MORVIA:dohighlight>高亮</a>&nbsp;|&nbsp;<a "
          "href=javascript:SetPassword();>加密</a></NOBR><hr /><P align=center><font color=blue "
          "style=\"font-size:24px\">报告</font></p><P align=right><font color=blue style=\"font-size:18px\">作者：张三</font></P><P "
          "align=left><font color=blue style=\"font-size:14px\">关键字：周报</font></P>";
    EXPECT_NE(std::string::npos, p.find("</style>" + bar + "<br/></td></tr>")) << p;
    // With no attachment, the block under 的相关附件 holds only the add and clear links and ends the
    // page.
    const std::string heading =
        "<font color=0000ff style=\"font-size:24px\"><a name=attach href=morvia:gotop>《报告》</a>的相关附件</font><hr /><font "
        "color=ab0f0d style=\"font-size:18px\">附件操作:</font><a href=MORVIA:attach:"
        + d + ">添加附件</a>&nbsp;|&nbsp;<a href=MORVIA:delallattach:" + d
        + " title=删除目录下所有附件>清空附件</a><br/>";
    EXPECT_NE(std::string::npos, p.find("<br/><br/>" + heading + "</td></tr></table></html>"));

    // addAttachment returns the id that the open, save, update and delete links carry. The time is
    // read back from TAttachment because storing sets it.
    const int affix = addAttachment(m_cabinet, doc, "计划.txt", "hello");
    std::string time = m_cabinet.db().runQuery("select Time from TAttachment").textOr(0, "");
    p = page("/" + d);
    const std::string a = std::to_string(affix);
    // Size 5 and the uppercase MD5 of the five bytes "hello" fill the last two columns.
    const std::string table =
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"white\"><tr><td width=40 align=center "
        "bgcolor=gray>类型</td><td align=center bgcolor=gray>附件（单击打开）</td><td align=center "
        "bgcolor=gray>操作</td><td align=center bgcolor=gray>加入时间</td><td align=center "
        "bgcolor=gray>大小</td><td  align=center bgcolor=gray>MD5值</td></tr><tr><td align=center><img alt=资料 src="
        + res("FILE.BMP") + "></td><td><a href=MORVIA:openattach:" + a
        + ">计划.txt</a></td><td><nobr><a href=MORVIA:saveattach:" + a + ">保存</a>|<a href=MORVIA:updateattach:" + a
        + ">更新</a>|<a href=MORVIA:delattach:" + a + ">删除</a></nobr></td><td>" + time
        + "</td><td align=center>5</td><td>5D41402ABC4B2A76B9719D911017C592</td></tr></table>";
    EXPECT_NE(std::string::npos, p.find(heading + table + "</td></tr></table></html>")) << p;
}

TEST_F(PagesTest, BadDocumentIdsAnswerTheErrorPage)
{
    // Zero, a non-number and a missing id all get the error page, and none of them counts a read.
    for (const char* path : {"/0", "/abc", "/12345"}) {
        EXPECT_EQ(errorPage(), page(path)) << path;
    }
    EXPECT_EQ(0, m_cabinet.db().runScalar("select count(*) from TTree where Count>0"));
}

TEST_F(PagesTest, Images)
{
    const int doc = add("pic", 0, NodeType::Document);
    // A 20-byte sample that begins with the PNG signature. sizeof includes the final NUL, which is
    // dropped.
    static const char raw[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR'x\x01\x02";
    const std::string bytes(raw, sizeof raw - 1);
    ASSERT_EQ(20u, bytes.size());
    // storeImage returns the digest under which the picture is found at /img/.
    const std::string digest = storeImage(m_cabinet, doc, bytes, ".png");
    // The digest and the suffix match in either case, and the name 1 finds this picture too. The
    // suffix never chooses the type: these bytes answer image/png under .gif and .bmp as well.
    struct
    {
        std::string path;
        const char* type;
    } cases[] = {
        {"/img/" + digest + ".PNG", "image/png"},
        {"/img/" + upperAscii(digest) + ".png", "image/png"},
        {"/img/1.png", "image/png"},
        // The bytes decide, not the name.
        {"/img/1.gif", "image/png"},
        {"/img/" + digest + ".bmp", "image/png"},
    };
    for (auto& c : cases) {
        std::string answer = get(c.path);
        const std::string head = std::string("HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Type: ")
                                 + c.type + "\r\nContent-Length: 20\r\nLast-Modified: ";
        EXPECT_EQ(0u, answer.find(head)) << c.path << "\n" << answer.substr(0, 200);
        EXPECT_EQ(bytes, answer.substr(answer.size() - 20)) << c.path;
    }
    // Names with no suffix, with nothing stored under them, or with a name that is neither stored
    // digest nor number get the error page.
    for (const char* path : {"/img/noext", "/img/2.gif", "/img/x1.gif", "/img/ABCDEF.png"})
        EXPECT_EQ(errorPage(), page(path)) << path;
}

// Stored bytes are never answered as a page of this server, whatever the
// suffix they were stored under; pictures in their own format keep the
// table's answer byte for byte.
TEST_F(PagesTest, PictureTypeComesFromTheBytes)
{
    const int doc = add("pic", 0, NodeType::Document);
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string gif = "GIF89a\x01\0\x01\0\x80\0\0";
    const std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(12, '\0');
    const std::string webp = std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16);
    const std::string ico("\0\0\1\0\1\0\x10\x10", 8);
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>";
    const std::string html = "<html><body onload=\"location='morvia:del:1'\"></body></html>";
    // The suffix picks between type names only when the bytes are that format: JPEG bytes answer
    // image/jpg under .jpg and image/jpeg under .jpeg. Everything else goes out as octet-stream
    // with nosniff: markup, script, text, or a text that merely starts with BM. SVG keeps its type
    // but gets a policy with script-src 'none', even under .html.
    struct
    {
        std::string bytes;
        const char* suffix;
        const char* head; // the lines between Server and Content-Length
    } cases[] = {
        {png, ".png", "Content-Type: image/png\r\n"},
        {gif, ".gif", "Content-Type: image/gif\r\n"},
        {jpeg, ".jpg", "Content-Type: image/jpg\r\n"},
        {jpeg, ".jpeg", "Content-Type: image/jpeg\r\n"},
        {bmp, ".bmp", "Content-Type: image/bmp\r\n"},
        {webp, ".webp", "Content-Type: image/webp\r\n"},
        {ico, ".ico", "Content-Type: image/x-icon\r\n"},
        {html, ".html", "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {html, ".htm", "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {"parent.location='morvia:delall:0'", ".js",
         "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {"<b>x</b>", ".xyz", "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {html, ".png", "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {"BM<script>x()</script>", ".bmp",
         "Content-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"},
        {svg, ".svg",
         "Content-Type: image/svg+xml\r\nContent-Security-Policy: script-src 'none'\r\nX-Content-Type-Options: nosniff\r\n"},
        {svg, ".html",
         "Content-Type: image/svg+xml\r\nContent-Security-Policy: script-src 'none'\r\nX-Content-Type-Options: nosniff\r\n"},
    };
    for (auto& c : cases) {
        const std::string digest = storeImage(m_cabinet, doc, c.bytes, c.suffix);
        const std::string answer = get("/img/" + digest + c.suffix);
        // Each answer is checked from the status line to Content-Length, including which extra
        // headers appear, and its body must equal the stored bytes.
        const std::string head = std::string("HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\n") + c.head
                                 + "Content-Length: " + std::to_string(c.bytes.size()) + "\r\nLast-Modified: ";
        EXPECT_EQ(0u, answer.find(head)) << c.suffix << " " << c.bytes.substr(0, 12) << "\n" << answer.substr(0, 300);
        EXPECT_EQ(c.bytes, answer.substr(answer.size() - c.bytes.size())) << c.suffix;
    }
}

TEST_F(PagesTest, LockedNodesShowNothingStored)
{
    const int folder = add("保险箱", 0, NodeType::Folder);
    const int inside = add("里面的资料", folder, NodeType::Document);
    const int doc = add("秘密", folder, NodeType::Document, "作者", "关键");
    m_cabinet.writeContent(doc, "<p>机密正文</p>", "");
    addAttachment(m_cabinet, doc, "secret.txt", "x");
    setPassword(m_cabinet, doc, "pw");
    setPassword(m_cabinet, folder, "pw");
    // The stored Password text of the document. No page may show even its first 20 characters.
    const std::string stored = m_cabinet.contentRow("Password", doc).textOr(0, "");

    // The locked folder page shows its operations block and a ShowPassword(0) call for the folder
    // id, but none of its children.
    std::string f = page("/dir/" + std::to_string(folder));
    EXPECT_NE(std::string::npos,
              f.find("<script type=\"text/javascript\">var NodeId=" + std::to_string(folder)
                     + ";$(document).ready(function(){ShowPassword(0);});</script><div id=\"Loading\""));
    EXPECT_NE(std::string::npos, f.find("<div id=\"dir_operation\">"));
    EXPECT_EQ(std::string::npos, f.find("MORVIA:app:" + std::to_string(inside)));

    // The locked document page keeps its header but loses its body and its attachment block. The
    // print page loses the body too.
    std::string d = page("/" + std::to_string(doc));
    EXPECT_NE(std::string::npos, d.find("ShowPassword();"));
    EXPECT_EQ(std::string::npos, d.find("机密正文"));
    EXPECT_EQ(std::string::npos, d.find("secret.txt"));
    EXPECT_EQ(std::string::npos, d.find("的相关附件"));
    EXPECT_NE(std::string::npos, d.find("作者：作者")); // the header still shows
    std::string pr = page("/print/" + std::to_string(doc));
    EXPECT_EQ(std::string::npos, pr.find("机密正文"));
    for (const std::string& text : {f, d, pr})
        EXPECT_EQ(std::string::npos, text.find(stored.substr(0, 20)));

    // Unlocking in the state, with the cabinet untouched, is enough for the next view to show the
    // body and attachments and to drop the password prompt.
    m_state.unlock(doc);
    d = page("/" + std::to_string(doc));
    EXPECT_NE(std::string::npos, d.find("机密正文"));
    EXPECT_NE(std::string::npos, d.find("secret.txt"));
    EXPECT_EQ(std::string::npos, d.find("ShowPassword"));
}

// A clipped body's styles apply to the body alone: the page's own command
// links keep their look and place, and nothing loads from another host.
TEST_F(PagesTest, BodyStylesStayInsideTheBody)
{
    const int doc = add("文档", 0, NodeType::Document, "", "");
    // The stored style imports an outside sheet and lays a transparent, fixed layer over the
    // page's delete links. The paragraph's inline style is fixed-position with an outside picture.
    m_cabinet.writeContent(doc,
                           "<style>@import url(http://evil.example/x.css);"
                           "a[href^=\"MORVIA:del\"]{position:fixed;inset:0;opacity:0;z-index:2147483647}"
                           "body{color:#333}</style>"
                           "<p style=\"position:fixed;background:url(http://evil.example/t.gif)\">段落</p>",
                           "");
    // Each rule is scoped under #TContent, and body becomes #TContent. The import and every
    // position:fixed are dropped, and the inline style is emptied.
    const std::string body = "<div style=\"position:relative;overflow:auto\"><div id=\"TContent\"><style>"
                             "#TContent a[href^=\"MORVIA:del\"]{inset:0;opacity:0;z-index:2147483647}"
                             "#TContent{color:#333}</style><p style=\"\">段落</p></div></div>";
    // The document page and the print page treat the body the same way.
    for (const std::string& path : {"/" + std::to_string(doc), "/PRINT/" + std::to_string(doc)}) {
        const std::string p = page(path);
        EXPECT_NE(std::string::npos, p.find("<td align=left>" + body + "</td>")) << path;
        EXPECT_EQ(std::string::npos, p.find("evil.example")) << path;
        EXPECT_EQ(std::string::npos, p.find("fixed")) << path;
    }
}

TEST_F(PagesTest, PrintPage)
{
    // The title holds %Author%, which the print page replaces with the author, 作者.
    const int doc = add("打印 %Author%", 0, NodeType::Document, "作者", "");
    m_cabinet.writeContent(doc, "<img src=\"sysimage_pen.gif\">正文", "");
    const std::string p = page("/PRINT/" + std::to_string(doc));
    EXPECT_EQ(
        "<html><head><style>html{padding:20px;border:10px solid gray;}body,td,th{font-size:14px;}</style></head><body><table "
        "align=center border=0 width=80% cellspace=0><tr><td align=center style='font-size:24;font-weight:bold;'>打印 "
        "作者</td></tr><tr><td align=right style='font-size:14;color:gray;'>作者：作者</td></tr><tr><td align=left  "
        "style='font-size:12;color:black;'>关键字：</td></tr><tr><td align=left>&nbsp;</td></tr><tr><td align=left><div "
        "style=\"position:relative;overflow:auto\"><div id=\"TContent\"><img src=\"res://"
            + kBase + "/sysimage_pen.gif\">正文</div></div></td></tr></table></body></html>",
        p);
    // Printing counts no read, and a negative id gets the error page.
    EXPECT_EQ(0, count(doc));
    EXPECT_EQ(errorPage(), page("/print/-3"));
}

TEST_F(PagesTest, FolderListingFollowsEveryWrite)
{
    const int folder = add("目录", 0, NodeType::Folder);
    const int doc = add("旧标题", folder, NodeType::Document);
    const std::string f = "/dir/" + std::to_string(folder);
    const std::string d = std::to_string(doc);
    // The tile's text, and the read count in the spans that follow the creation time.
    auto tile = [&](const std::string& title) { return ">" + title + "</a><a class=\"opt\" href=MORVIA:pro:"; };
    auto reads = [&](int n) { return "</span><span>" + std::to_string(n) + "</span><span>"; };
    ASSERT_NE(std::string::npos, page(f).find(tile("旧标题")));

    // The cases run in order on one cabinet, each building on the last. After each write, the
    // folder page must show its effect at once.
    struct
    {
        const char* write;
        std::function<void()> run;
        std::string shown; // on the page after the write
        std::string gone;  // no longer on it
    } cases[] = {
        {"title changed on this connection",
         [&] {
             m_cabinet.db().runStatement("update TTree set Title=? where NodeId=?",
                                         {SqlValue::text("新标题"), SqlValue(doc)});
         },
         tile("新标题"), tile("旧标题")},
        {"a child added", [&] { add("新资料", folder, NodeType::Document); }, tile("新资料"), ""},
        {"a child read, not yet written", [&] { page("/" + d); }, reads(1), ""},
        {"the reads written", [&] { EXPECT_TRUE(m_cabinet.flushReadCounts()); }, reads(1), ""},
        {"another read", [&] { page("/" + d); }, reads(2), reads(1)},
        {"title changed by another program",
         [&] {
             // Pending reads are written first. A second connection then changes the title in the
             // file itself, outside m_cabinet.
             m_cabinet.flushReadCounts();
             CppSQLite3DB other;
             other.connect(m_dir.file("c.fly"));
             other.runStatement("update TTree set Title=? where NodeId=?", {SqlValue::text("别处改的"), SqlValue(doc)});
             other.close();
         },
         tile("别处改的"), tile("新标题")},
        {"a child removed",
         [&] { m_cabinet.db().runStatement("delete from TTree where Title=?", {SqlValue::text("新资料")}); },
         tile("别处改的"), tile("新资料")},
    };
    // gone is empty when nothing should disappear from the page.
    for (auto& c : cases) {
        c.run();
        const std::string p = page(f);
        EXPECT_NE(std::string::npos, p.find(c.shown)) << c.write;
        if (!c.gone.empty()) {
            EXPECT_EQ(std::string::npos, p.find(c.gone)) << c.write;
        }
    }
}

TEST_F(PagesTest, LargePicturesAreSentWhole)
{
    const int doc = add("pic", 0, NodeType::Document);
    // Every byte value, in more bytes than a picture kept whole.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    // A JPEG by its signature: the type comes from the bytes.
    bytes.replace(0, 4, "\xFF\xD8\xFF\xE0");
    const std::string digest = storeImage(m_cabinet, doc, bytes, ".jpg");
    // The stored data must be larger than kStreamPicturesAbove for the rest of this test to
    // exercise large pictures.
    ASSERT_GT(m_cabinet.db().runScalar("select length(Data) from TImages"), CabinetPages::kStreamPicturesAbove);
    std::string answer = get("/img/" + digest + ".jpg");
    const std::string head =
        "HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Type: image/jpg\r\nContent-Length: "
        + std::to_string(bytes.size()) + "\r\nLast-Modified: ";
    EXPECT_EQ(0u, answer.find(head)) << answer.substr(0, 200);
    ASSERT_GE(answer.size(), bytes.size());
    EXPECT_TRUE(answer.compare(answer.size() - bytes.size(), bytes.size(), bytes) == 0);
    // The body after the blank line is exactly the picture, with no bytes lost, added or repeated.
    EXPECT_EQ(answer.find("\r\n\r\n") + 4 + bytes.size(), answer.size());
    // Asked for again, as a page reloads it: the same answer.
    const std::string again = get("/img/" + digest + ".jpg");
    // A second request for the same picture returns the same headers tail and body.
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n")), again.substr(again.find("\r\n\r\n")));

    // A stored text with a broken escape gets the error page, as a small one does.
    std::string broken = "\x05" + std::string(2 * 1024 * 1024, 'a') + "\x01\x09" + "bb";
    // The data is replaced directly in TImages. As with a small picture, data that cannot be read
    // back gives the error page.
    m_cabinet.db().runStatement("update TImages set Data=?", {SqlValue::raw(broken)});
    EXPECT_EQ(errorPage(), page("/img/" + digest + ".jpg"));

    // A large stored page is sent in pieces too, and still never as a page.
    const std::string html = "<html><script>location='morvia:delall:0'</script>" + std::string(3 * 1024 * 1024, ' ');
    const std::string pageDigest = storeImage(m_cabinet, doc, html, ".html");
    answer = get("/img/" + pageDigest + ".html");
    EXPECT_EQ(
        0u, answer.find("HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Type: application/octet-stream\r\n"))
        << answer.substr(0, 200);
    // Large stored markup is also sent as octet-stream, with exactly its own length.
    EXPECT_EQ(answer.find("\r\n\r\n") + 4 + html.size(), answer.size());
}

// A cabinet that may not be written (the file or its folder) opens for
// reading: its pages are served, no read is counted and its bytes stay.
TEST(ReadOnlyCabinet, PagesWorkAndTheFileStaysAsItWas)
{
    // Runs once with the file read-only and once with its folder read-only.
    for (const bool folderOnly : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("c.fly");
        int folder = 0, doc = 0;
        {
            ASSERT_TRUE(createCabinetFile(path));
            Cabinet cabinet;
            ASSERT_TRUE(cabinet.open(path, [](const std::string&) {}));
            NewNode n;
            n.title = "目录";
            n.type = NodeType::Folder;
            folder = cabinet.newNode(n);
            n.title = "资料 zebra";
            n.type = NodeType::Document;
            n.parentId = folder;
            doc = cabinet.newNode(n);
            cabinet.writeContent(doc, "<p>正文 zebra</p>", "");
            // An old cabinet: TContent without the Password column, which a
            // read-only cabinet cannot gain.
            cabinet.db().runStatement("DROP TABLE TContent");
            cabinet.db().runStatement("CREATE TABLE TContent (NodeId INTEGER PRIMARY KEY NOT NULL, Content TEXT NOT "
                                      "NULL, Note VARCHAR(512) NULL, Link VARCHAR(256) NULL)");
            cabinet.db().runStatement("insert into TContent values (" + std::to_string(doc)
                                      + ", '<p>zebra</p>', '', '')");
        }
        const std::string before = readFile(path);
        // 0444 removes write access from the file. 0555 removes it from the folder, so no new file
        // can be created beside the cabinet either.
        const std::filesystem::path protectedPath = folderOnly ? dir.path() : std::filesystem::path(path);
        std::filesystem::permissions(protectedPath,
                                     folderOnly ? std::filesystem::perms(0555) : std::filesystem::perms(0444));

        Cabinet cabinet;
        std::vector<std::string> notices;
        // Opening must still succeed and report read-only exactly once.
        ASSERT_TRUE(cabinet.open(path, [&](const std::string& t) { notices.push_back(t); }));
        EXPECT_TRUE(cabinet.isReadOnly());
        EXPECT_EQ(std::vector<std::string>{"资料柜文件是只读的，已经以只读方式打开，所做的修改不会被保存！"}, notices);
        AppState state(cabinet);
        Router router(cabinet, kBase, {});
        installPageGenerators(router, cabinet, state);
        // The search page reads its string from the state, so it is set before /search/ is asked
        // for.
        state.setSearchString("ZEBRA");
        for (const std::string& p :
             std::vector<std::string>{"/dir/0", "/dir/" + std::to_string(folder), "/" + std::to_string(doc),
                                      "/print/" + std::to_string(doc), "/type/1", "/search/"}) {
            HttpRequest request;
            request.method = "GET";
            request.path = p;
            BufferResponder out(request, kBase);
            router.route(request, out);
            // The answer carries non-ASCII text as character references, so the error page's 哎呀 is
            // searched for in that form.
            EXPECT_EQ(std::string::npos, out.output.find(toCharRefs("哎呀"))) << p << " answered the error page";
            EXPECT_NE(std::string::npos, out.output.find("200 OK")) << p;
        }
        // The database is closed and permissions are restored before the file is read back, which
        // also lets TempDir remove it.
        cabinet.db().close();
        std::filesystem::permissions(protectedPath, std::filesystem::perms(0755));
        // Serving these pages must leave the file byte-identical, including the old TContent
        // table, and leave no journal file behind.
        EXPECT_EQ(before, readFile(path)) << (folderOnly ? "read-only folder" : "read-only file");
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
}

// A stored value that holds a placeholder of the print page takes in the
// value it names, as documented, but never into the markup of another value.
TEST_F(PagesTest, PrintPlaceholdersCannotJoinValuesIntoMarkup)
{
    // The title's %Author% sits inside an attribute, the author text closes a quote and adds a
    // handler, and the keyword names %Content%.
    const int doc = add("<a href=\"http://e/\" title=\"%Author%\">t</a>", 0, NodeType::Document,
                        "\" onmouseover=\"location='morvia:delall:0'", "%Content%");
    m_cabinet.writeContent(doc, "<p title='x\" onclick=\"alert(1)'>body</p>", "");
    const std::string p = page("/print/" + std::to_string(doc));
    // Anything test::activeContent finds in the page fails the test, along with the page text.
    for (const std::string& finding : test::activeContent(p))
        ADD_FAILURE() << finding << "\n" << p;
    // The author still shows, as plain text after 作者：.
    EXPECT_NE(std::string::npos, p.find("作者：\" onmouseover=\"location='morvia:delall:0'")) << p;
}
