/*
 * Checks cabinet export and import from end to end. Each case builds small cabinets with folders,
 * documents, pictures, attachments and passwords, exports ticked items through TickTree and
 * CabinetExport, then reads them back with openImportSource and CabinetImport and compares the
 * rows table by table. Further cases check that the open cabinet is refused, that leftover ".new-"
 * files are removed, and that cancelled or full-disk runs leave the target as it was. Others cover
 * old schemas, malformed sources, deep or cyclic trees, imports resumed after a stop, waiting on
 * another program's lock, serving pages during an import, and the headless command's exit codes
 * and behaviour when killed. The helpers at the top build content, and the fixtures RoundTrip and
 * ImportFaults give each test its own temporary directory and cabinets.
 */
#include "core/http/ContentServer.h"
#include "core/http/Router.h"
#include "core/pages/PageGenerators.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3BlobText.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/text/Digest.h"
#include "core/text/Encoding.h"
#include "core/transfer/CWorkThread.h"
#include "core/transfer/CabinetExport.h"
#include "core/transfer/CabinetImport.h"
#include "core/transfer/TickTree.h"
#include "core/tree/TreeOps.h"

#include "ServerTestUtil.h"
#include "TestUtil.h"
#include "TransferTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace morvia;
using namespace morvia::test;
namespace fs = std::filesystem;

namespace {

// "密码" as older versions stored a password: clear text in GBK.
const std::string kClearPassword = "\xC3\xDC\xC2\xEB";

// Builds deterministic picture bytes: an 11-byte prefix, then the decimal seed and a colon, then
// filler bytes (i*7 + seed*31) % 256 until the length reaches size. For seed 2 and size 600 the
// prefix plus "2:" is 13 bytes, and 587 filler bytes follow, the first being 62. One seed always
// yields the same bytes and so the same digest, which lets a second cabinet already hold "the
// same" picture. If size is smaller than the prefix plus the seed text, no filler is added and the
// result is longer than size.
std::string pictureBytes(int seed, size_t size = 600)
{
    // Includes the bytes the blob text escapes (0, 1 and the apostrophe).
    std::string bytes("\x89PNG\r\n\x1a\n\0\x01'", 11);
    // The seed text makes the bytes of different seeds differ early, so each seed stores as a
    // picture of its own with its own digest.
    bytes += std::to_string(seed) + ":";
    // The loop tests the length, not i, so the filler starts from i = 0 whatever the prefix
    // length.
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) % 256));
    return bytes;
}

// Creates a fresh cabinet file and opens it. Because these are gtest ASSERTs inside a void helper,
// a failure returns only from this helper and the calling test goes on.
void openNew(Cabinet& cabinet, const std::string& path)
{
    ASSERT_TRUE(createCabinetFile(path));
    // Any notice the cabinet raises while opening counts as a test failure.
    ASSERT_TRUE(cabinet.open(path, [](const std::string& t) { ADD_FAILURE() << t; }));
}

// Fills a NewNode and returns the id that newNode assigns. fileType, author and keyword default to
// 0 and empty texts, so most calls give only title, parent and type.
int add(Cabinet& cabinet, const std::string& title, int parent, NodeType type, int fileType = 0,
        const std::string& author = "", const std::string& keyword = "")
{
    NewNode n;
    n.title = title;
    n.parentId = parent;
    n.type = type;
    n.fileType = fileType;
    n.author = author;
    n.keyword = keyword;
    return cabinet.newNode(n);
}

// Runs SQL straight on the cabinet's database. The tests use it to set columns that newNode does
// not take, such as Turn, Count, Password and Link.
void exec(Cabinet& cabinet, const std::string& sql, const std::vector<SqlValue>& params = {})
{
    cabinet.db().runStatement(sql, params);
}

// Keeps the node order, so tests can compare tree orders as sequences.
std::vector<int> ids(const std::vector<TreeNode>& nodes)
{
    std::vector<int> out;
    for (const TreeNode& n : nodes)
        out.push_back(n.nodeId);
    return out;
}

// Ticks the given ids in a tree loaded with Turn-only sibling order and exports what TickTree
// reports as ticked. Ticking a folder covers its whole branch, so passing a folder and one
// document exports the folder, everything under it, and that document.
TransferResult exportItems(Cabinet& source, const std::string& target, const std::vector<int>& ticked,
                           RecordingContext& context, ExportOptions options = {})
{
    // TurnOnly makes the exported order follow Turn alone, which the RoundTrip checks rely on when
    // they list d2 before d1.
    TickTree tree(loadTree(source, SiblingOrder::TurnOnly));
    for (int id : ticked)
        tree.setTicked(id, true);
    return CabinetExport(source, target, tree.tickedItems(), options).run(context);
}

// Every document of a source cabinet, as ">>>>" with everything ticked lists them.
std::vector<int> allDocuments(CppSQLite3DB& source)
{
    TickTree tree(loadTree(source, SiblingOrder::TurnOnly));
    // Ticking everything and taking only the documents yields every document in tree order, for
    // example d3, d2, d1, e1 in the round trip.
    tree.setAll(true);
    return ids(tree.tickedDocuments());
}

// Lists the directory entries whose file name contains marker. With ".new-" it finds any temporary
// export file left beside a target.
std::vector<std::string> newFilesLike(const TempDir& dir, const std::string& marker)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(marker) != std::string::npos)
            out.push_back(entry.path().string());
    return out;
}

// A cabinet of `docs` documents in one folder, each with a body, a picture of
// its own, one shared by all and an attachment.
void fillSource(Cabinet& cabinet, int docs, size_t attachmentSize = 200)
{
    // The folder goes through add so it gets a regular id. The documents that follow are inserted
    // as raw rows with explicit ids folder+1 onward and Turn i+1, so their tree order matches i.
    const int folder = add(cabinet, "来源", 0, NodeType::Folder);
    // The cabinet lock is held across begin and commit, so all the rows of a large fill, up to
    // 6000 documents in the command test, go in as one transaction.
    std::lock_guard guard(cabinet.lock());
    exec(cabinet, "begin transaction");
    for (int i = 0; i < docs; ++i) {
        // Ids are placed explicitly so the document id follows directly from i.
        const int id = folder + 1 + i;
        exec(cabinet,
             "insert into TTree (NodeId, Title, ParentId, Type, SynId, Turn, CreateTime, MarkTime) "
             "values (?, ?, ?, 4, 0, ?, '2024-01-02 03:04:05', '2024-01-02 03:04:05')",
             {SqlValue(id), SqlValue::text("资料 " + std::to_string(i)), SqlValue(folder), SqlValue(i + 1)});
        // Every document lists the picture of seed 1000. Document i = 1000 would store its own
        // picture with the same seed, so for that document the shared and the own picture are one
        // row, which the command test's picture count accounts for.
        const std::string shared = storeImage(cabinet, id, pictureBytes(1000), ".png");
        const std::string own = storeImage(cabinet, id, pictureBytes(i), ".png");
        // The Link column lists both digests, each followed by "|", as storeImage returned them.
        // The body is passed through toCharRefs first.
        cabinet.insertContentRow(
            id, {toCharRefs("<p>正文 " + std::to_string(i) + "</p>"), "", shared + "|" + own + "|", std::nullopt});
        // Attachment contents are one letter repeated, 'a' + i % 26, and attachmentSize decides
        // how much space each document takes.
        addAttachment(cabinet, id, "附件" + std::to_string(i) + ".bin",
                      std::string(attachmentSize, static_cast<char>('a' + i % 26)));
    }
    exec(cabinet, "commit transaction");
}

// --- The round trip ----------------------------------------------------------

class RoundTrip : public ::testing::Test
{
protected:
    // Builds f1 holding d1 and f2, f2 holding d2 and f3, f3 holding d3, and a second top folder g
    // holding e1 and e2. d1 and d2 show the shared picture and d1 also has one of its own. d1 gets
    // a clear-text password written raw and d2 a password set through setPassword.
    void SetUp() override
    {
        openNew(m_source, m_dir.file("源.fly"));
        Cabinet& c = m_source;
        m_f1 = add(c, "资料夹一", 0, NodeType::Folder);
        m_d1 = add(c, "中文标题一", m_f1, NodeType::Document, 1, "作者甲", "关键词");
        m_f2 = add(c, "子目录", m_f1, NodeType::Folder);
        m_d2 = add(c, "第二篇", m_f2, NodeType::Document, 2);
        m_f3 = add(c, "第三层", m_f2, NodeType::Folder);
        m_d3 = add(c, "第三篇", m_f3, NodeType::Document);
        m_g = add(c, "其他", 0, NodeType::Folder);
        m_e1 = add(c, "单独的资料", m_g, NodeType::Document);
        m_e2 = add(c, "不导出", m_g, NodeType::Document);

        // storeImage returns the picture's digest, which then serves as both the image URL and the
        // Link entry. The shared picture is stored under d1.
        m_shared = storeImage(c, m_d1, pictureBytes(1), ".png");
        m_own = storeImage(c, m_d1, pictureBytes(2), ".jpg");
        c.writeContent(m_d1, "<p>第一篇 marker-d1</p><img src=\"/img/" + m_shared + ".png\">",
                       m_shared + "|" + m_own + "|");
        // d2 lists only the shared digest, so the shared picture is referenced by two documents.
        c.writeContent(m_d2, "<p>marker-d2</p><img src=\"/img/" + m_shared + ".png\">", m_shared + "|");
        c.writeContent(m_d3, "<p>marker-d3 第三</p>", "");
        c.writeContent(m_e1, "<p>marker-e1</p>", "");
        // The attachment's 15 bytes include a NUL, 0x01 and an apostrophe, the bytes the blob text
        // has to escape.
        addAttachment(c, m_d1, "附件.txt", std::string("附件内容\0\x01'", 15));
        addAttachment(c, m_d3, "说明.pdf", pictureBytes(3, 3000));
        // A fixed time on every attachment lets the source and copy rows compare equal field for
        // field.
        exec(c, "update TAttachment set Time='2009-11-27 08:05:09'");
        exec(c, "update TTree set Count=7 where NodeId=?", {SqlValue(m_d1)});
        exec(c, "update TTree set Count=3 where NodeId=?", {SqlValue(m_d2)});
        // The password bytes are written raw, bypassing setPassword, so d1 stands for a document
        // protected in the old clear-text way.
        exec(c, "update TContent set Password=? where NodeId=?", {SqlValue::raw(kClearPassword), SqlValue(m_d1)});
        setPassword(c, m_d2, "demo");
    }

    TempDir m_dir;
    Cabinet m_source;
    // Node ids of the tree built in SetUp: folders f1, f2, f3 and g, documents d1, d2, d3, e1 and
    // e2. e2 is never exported.
    int m_f1 = 0, m_d1 = 0, m_f2 = 0, m_d2 = 0, m_f3 = 0, m_d3 = 0, m_g = 0, m_e1 = 0, m_e2 = 0;
    // Digests of the picture d1 shares with d2, and of the picture only d1 shows.
    std::string m_shared, m_own;
};

TEST_F(RoundTrip, ExportThenImport)
{
    // Export the first top folder whole and one document of the other.
    const std::string out = m_dir.file("导出.fly");
    RecordingContext exportContext;
    // Ticking f1 covers its six items (f1, d1, f2, d2, f3, d3), and e1 adds a seventh. That total
    // of 7 is the copied count and the number of progress calls checked below.
    TransferResult exported = exportItems(m_source, out, {m_f1, m_e1}, exportContext);
    ASSERT_EQ(TransferStatus::Done, exported.status) << exported.error;
    EXPECT_EQ((std::vector<std::string>{"正在导出资料...", "资料导出完毕！"}), exportContext.notices());
    EXPECT_EQ(7, exported.copied);
    EXPECT_EQ(7u, exportContext.progressCalls().size());
    EXPECT_EQ(std::make_pair(7, 6), exportContext.progressCalls().back());
    // After a successful export no temporary file remains beside the target.
    EXPECT_TRUE(newFilesLike(m_dir, ".new-").empty());

    {
        Cabinet copy;
        ASSERT_TRUE(copy.open(out, [](const std::string& t) { ADD_FAILURE() << t; }));
        CppSQLite3DB& o = copy.db();
        CppSQLite3DB& s = m_source.db();
        // The exported ids. The source queries below are restricted to this list, so e2 and g drop
        // out.
        const std::string list = std::to_string(m_f1) + "," + std::to_string(m_d1) + "," + std::to_string(m_f2) + ","
                                 + std::to_string(m_d2) + "," + std::to_string(m_f3) + "," + std::to_string(m_d3) + ","
                                 + std::to_string(m_e1);
        // Same ids, parents, order and texts; the document of the unticked folder at the top.
        EXPECT_EQ(rows(s, "select NodeId, Title, case when NodeId=" + std::to_string(m_e1)
                              + " then 0 else ParentId end, Type, Turn, CreateTime, MarkTime, Count, FileType, "
                                "Template, Author, Keyword, SynId from TTree where NodeId in ("
                              + list + ") order by NodeId"),
                  rows(o, "select NodeId, Title, ParentId, Type, Turn, CreateTime, MarkTime, Count, "
                          "FileType, Template, "
                          "Author, Keyword, SynId from TTree order by NodeId"));
        // Bodies, notes and links are copied unchanged for every exported node.
        EXPECT_EQ(
            rows(s, "select NodeId, Content, Note, Link from TContent where NodeId in (" + list + ") order by NodeId"),
            rows(o, "select NodeId, Content, Note, Link from TContent order by NodeId"));
        // Each body at its node's key, although the tree order differs from the id order.
        EXPECT_EQ(0, o.runScalar("select count(*) from TContent where rowid<>NodeId"));
        // The whole attachment tables compare equal because the source's only attachments belong
        // to d1 and d3, and both were exported.
        EXPECT_EQ(rows(s, "select AffixId, NodeId, File, Size, Time, Data, MD5 from TAttachment "
                          "order by AffixId"),
                  rows(o, "select AffixId, NodeId, File, Size, Time, Data, MD5 from TAttachment "
                          "order by AffixId"));
        // One row per picture; the shared one belongs to the first exported
        // document that shows it (d2 is listed before d1: siblings by Turn).
        EXPECT_EQ((std::vector<int>{m_f1, m_f2, m_f3, m_d3, m_d2, m_d1, m_e1}),
                  ids(loadTree(copy, SiblingOrder::TurnOnly)));
        // The copy holds each picture once, although the shared one is listed by two documents.
        EXPECT_EQ(2, o.runScalar("select count(*) from TImages"));
        EXPECT_EQ(m_d2, o.runScalar("select NodeId from TImages where MD5=?", {SqlValue::raw(m_shared)}));
        EXPECT_EQ(m_d1, o.runScalar("select NodeId from TImages where MD5=?", {SqlValue::raw(m_own)}));
        // Apart from NodeId, checked above, each picture row is copied as it was, ImageId
        // included.
        EXPECT_EQ(rows(s, "select ImageId, Data, Date, MD5, Size, FileType from TImages order by ImageId"),
                  rows(o, "select ImageId, Data, Date, MD5, Size, FileType from TImages order by ImageId"));
        // Protection travels: the clear text as its hash, the hash as it was.
        EXPECT_EQ(rows(s, "select Password from TContent where NodeId=" + std::to_string(m_d2)),
                  rows(o, "select Password from TContent where NodeId=" + std::to_string(m_d2)));
        // d1's clear-text password arrives as a hash, and the original word still checks against
        // it.
        EXPECT_TRUE(isPasswordHash(copy.contentRow("Password", m_d1).textOr(0, "")));
        EXPECT_TRUE(checkPassword(copy, m_d1, "密码"));
        // d2's hash stays its own: the other document's password does not open it.
        EXPECT_FALSE(checkPassword(copy, m_d2, "密码"));
        EXPECT_TRUE(checkPassword(copy, m_d2, "demo"));
        // Collects the depth-0 nodes of the default-order tree to show that e1, whose folder was
        // not exported, sits at the top beside f1.
        std::vector<TreeNode> top;
        for (const TreeNode& n : loadTree(copy))
            if (n.depth == 0)
                top.push_back(n);
        EXPECT_EQ((std::vector<int>{m_f1, m_e1}), ids(top));
    }

    // Import everything of the new cabinet into a folder of another one that
    // already holds the shared picture.
    Cabinet target;
    // The import target has a folder with two documents. t2's Turn is set to 5, so imported
    // documents must continue from there.
    openNew(target, m_dir.file("目标.fly"));
    const int folder = add(target, "目标目录", 0, NodeType::Folder);
    const int t1 = add(target, "已有一", folder, NodeType::Document);
    const int t2 = add(target, "已有二", folder, NodeType::Document);
    exec(target, "update TTree set Turn=5 where NodeId=?", {SqlValue(t2)});
    // The same seed gives the same digest, so the target already stores the shared picture, under
    // t1.
    ASSERT_EQ(m_shared, storeImage(target, t1, pictureBytes(1), ".png"));
    target.writeContent(t1, "<img>", m_shared + "|");
    // Imported documents must take the ids right after this largest existing one, in list order.
    const int largest = target.nextNodeId() - 1;
    // The export file's bytes are kept so the test can show that importing never writes to its
    // source.
    const std::string outBytes = fileBytes(out);

    std::vector<std::string> notices;
    // openImportSource returns null on refusal and passes its reason to the callback. The first
    // notice is printed if the open fails.
    std::unique_ptr<CppSQLite3DB> source =
        openImportSource(out, target, [&](const std::string& t) { notices.push_back(t); });
    ASSERT_TRUE(source) << (notices.empty() ? "" : notices[0]);
    const std::vector<int> list = allDocuments(*source);
    // The documents come in tree order by Turn: d3 from the deepest folder first, then d2, d1 and
    // e1.
    ASSERT_EQ((std::vector<int>{m_d3, m_d2, m_d1, m_e1}), list);
    std::vector<ImportedDocument> committed;
    ImportOptions options;
    // documentsCommitted may be called more than once, one batch per call, so the batches are
    // appended in order.
    options.documentsCommitted = [&](const std::vector<ImportedDocument>& docs) {
        committed.insert(committed.end(), docs.begin(), docs.end());
    };
    RecordingContext importContext;
    TransferResult imported = CabinetImport(target, *source, folder, list, options).run(importContext);
    ASSERT_EQ(TransferStatus::Done, imported.status) << imported.error;
    EXPECT_EQ(std::vector<std::string>{"资料导入完毕！"}, importContext.notices());
    EXPECT_EQ(4, imported.copied);
    // Only d1's own picture is new to the target.
    EXPECT_EQ(1, imported.pictures);
    // The shared picture is counted once for each imported document that lists it, d2 and d1, and
    // neither time is it stored again.
    EXPECT_EQ(2, imported.sharedPictures);
    // The source is closed before its file is compared, so nothing of the open connection can
    // stand between the two reads.
    source.reset();
    EXPECT_EQ(outBytes, fileBytes(out));

    // New ids in list order, Turn after the folder's last document.
    ASSERT_EQ(4u, committed.size());
    std::map<int, int> newId; // source id -> new id
    for (size_t i = 0; i < committed.size(); ++i) {
        // Ids are consecutive after the largest: with largest L, the four documents get L+1 to L+4
        // in list order.
        EXPECT_EQ(largest + 1 + static_cast<int>(i), committed[i].nodeId);
        EXPECT_EQ(list[i], committed[i].sourceId);
        newId[committed[i].sourceId] = committed[i].nodeId;
        // With t2's Turn at 5, the imported documents get Turns 6, 7, 8 and 9.
        EXPECT_EQ(6 + static_cast<int>(i),
                  target.db().runScalar("select Turn from TTree where NodeId=?", {SqlValue(committed[i].nodeId)}));
    }
    EXPECT_EQ("第三篇", committed[0].title);
    CppSQLite3DB& t = target.db();
    CppSQLite3DB& s = m_source.db();
    for (int id : list) {
        const std::string from = std::to_string(id), to = std::to_string(newId[id]);
        // Every imported document becomes a direct child of the chosen folder with Type 4 and
        // SynId 0. Its other tree fields come from the source row, and the folder structure of the
        // source is not rebuilt.
        EXPECT_EQ(rows(s, "select Title, 4, CreateTime, MarkTime, Count, FileType, Template, "
                          "Author, Keyword, 0, "
                              + std::to_string(folder) + " from TTree where NodeId=" + from),
                  rows(t, "select Title, Type, CreateTime, MarkTime, Count, FileType, Template, "
                          "Author, Keyword, SynId, "
                          "ParentId from TTree where NodeId="
                              + to))
            << id;
        EXPECT_EQ(rows(s, "select Content, Note, Link from TContent where NodeId=" + from),
                  rows(t, "select Content, Note, Link from TContent where NodeId=" + to))
            << id;
        EXPECT_EQ(rows(s, "select File, Size, Time, Data, MD5 from TAttachment where NodeId=" + from),
                  rows(t, "select File, Size, Time, Data, MD5 from TAttachment where NodeId=" + to))
            << id;
    }
    // No digest appears twice in the target's picture table.
    EXPECT_EQ(0, t.runScalar("select count(*) from (select MD5 from TImages group by MD5 having count(*)>1)"));
    // The picture the target already had stays with its first owner, t1.
    EXPECT_EQ(t1, t.runScalar("select NodeId from TImages where MD5=?", {SqlValue::raw(m_shared)}));
    // The new picture belongs to the first imported document that lists it, the new copy of d1.
    EXPECT_EQ(newId[m_d1], t.runScalar("select NodeId from TImages where MD5=?", {SqlValue::raw(m_own)}));
    EXPECT_TRUE(checkPassword(target, newId[m_d1], "密码"));
    EXPECT_FALSE(checkPassword(target, newId[m_d1], "wrong"));
    EXPECT_TRUE(checkPassword(target, newId[m_d2], "demo"));
    expectWholeDocuments(t);

    // The real server serves the folder, the documents and the pictures.
    AppState state(target);
    state.setTitles(buildTitleMap(loadTree(target)));
    Router router(target, "/opt/morvia/morvia", [](const std::string&) {});
    installPageGenerators(router, target, state);
    ContentServer server(router);
    ServerConfig config;
    // The server may take any free port in a range of ten above the test base.
    config.firstPort = testPortBase() + 10;
    config.lastPort = testPortBase() + 19;
    ASSERT_TRUE(server.start(config));
    const std::string dirPage = get(server.port(), "/dir/" + std::to_string(folder));
    // rfind with position 0 only matches at the start, so this checks that the response begins
    // with the status line.
    EXPECT_EQ(0u, dirPage.rfind("HTTP/1.0 200 OK", 0));
    for (const char* title : {"中文标题一", "第二篇", "第三篇", "单独的资料"})
        EXPECT_NE(std::string::npos, fromCharRefs(bodyOf(dirPage)).find(title)) << title;
    const std::string d3Page = get(server.port(), "/" + std::to_string(newId[m_d3]));
    EXPECT_NE(std::string::npos, fromCharRefs(d3Page).find("marker-d3 第三"));
    EXPECT_NE(std::string::npos, fromCharRefs(d3Page).find("说明.pdf"));
    // A protected document shows its body once unlocked.
    EXPECT_EQ(std::string::npos, get(server.port(), "/" + std::to_string(newId[m_d1])).find("marker-d1"));
    state.unlock(newId[m_d1]);
    EXPECT_NE(std::string::npos, get(server.port(), "/" + std::to_string(newId[m_d1])).find("marker-d1"));
    // Both pictures are served under their digest and file type, the own one as ".jpg" and the
    // shared one as ".png".
    EXPECT_EQ(pictureBytes(2), bodyOf(get(server.port(), "/img/" + m_own + ".jpg")));
    EXPECT_EQ(pictureBytes(1), bodyOf(get(server.port(), "/img/" + m_shared + ".png")));
    server.stop();

    // The same documents again: new documents again, no new pictures.
    source = openImportSource(out, target, [](const std::string&) {});
    ASSERT_TRUE(source);
    RecordingContext again;
    // Importing the same document twice in one list makes two new documents. Both of its pictures
    // are already in the target, so no picture is added.
    TransferResult twice = CabinetImport(target, *source, folder, {m_d1, m_d1}).run(again);
    EXPECT_EQ(2, twice.copied);
    EXPECT_EQ(0, twice.pictures);
    // The folder now holds its 2 original documents, the 4 from the first import and the 2 from
    // this one: 8.
    EXPECT_EQ(8, t.runScalar("select count(*) from TTree where ParentId=" + std::to_string(folder)));
    // The target still holds only two pictures, the shared one and d1's own.
    EXPECT_EQ(2, t.runScalar("select count(*) from TImages"));
}

TEST_F(RoundTrip, NothingTickedMakesAnEmptyCabinet)
{
    // An unrelated file already sits at the target path, and the export is expected to replace it.
    const std::string out = m_dir.write("空.fly", "an older file in the way");
    RecordingContext context;
    // An empty item list gives an empty but valid cabinet and no notices at all.
    TransferResult result = CabinetExport(m_source, out, {}).run(context);
    EXPECT_EQ(TransferStatus::Done, result.status);
    EXPECT_TRUE(context.notices().empty());
    Cabinet copy;
    ASSERT_TRUE(copy.open(out, [](const std::string& t) { ADD_FAILURE() << t; }));
    EXPECT_EQ(0, copy.db().runScalar("select count(*) from TTree"));
    EXPECT_TRUE(copy.isFullText());
}

TEST_F(RoundTrip, TheOpenCabinetIsRefused)
{
    const std::string path = m_source.path();
    const std::string before = fileBytes(path);
    // A hard link is a second name for the same file, so refusal must not depend on comparing path
    // strings.
    fs::create_hard_link(path, m_dir.file("another-name.fly"));
    for (const std::string& target : {path, m_dir.file("another-name.fly")}) {
        RecordingContext context;
        TransferResult result = exportItems(m_source, target, {m_f1}, context);
        EXPECT_EQ(TransferStatus::Refused, result.status);
        EXPECT_EQ(std::vector<std::string>{"不能导出到当前打开的资料柜！"}, context.notices());
        std::vector<std::string> notices;
        // Importing from the open cabinet into itself is refused as well, under either name.
        EXPECT_FALSE(openImportSource(target, m_source, [&](const std::string& t) { notices.push_back(t); }));
        EXPECT_EQ(std::vector<std::string>{"不能从当前打开的资料柜导入资料！"}, notices);
    }
    // Neither refusal touched the open cabinet's file.
    EXPECT_EQ(before, fileBytes(path));
    EXPECT_TRUE(newFilesLike(m_dir, ".new-").empty());
}

// What a killed export left beside its target goes with the next export there;
// a file still being written (another export) and other names stay.
TEST_F(RoundTrip, StaleFilesOfAKilledExportAreRemoved)
{
    const std::string out = m_dir.file("out.fly");
    // Files stamped one hour back count as left over from a killed export. A file with the current
    // time counts as one still being written.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct
    {
        std::string name;
        bool old;
        bool stays;
    } files[] = {
        {"out.fly.new-0123456789abcdef", true, false},    {"out.fly.new-0123456789abcdef-journal", true, false},
        {"out.fly.new-fedcba9876543210", false, true}, // written a moment ago
        {"out.fly.new-notahexnumber!!", true, true},      {"other.fly.new-0123456789abcdef", true, true},
        {"out.fly.new-0123456789abcdef.bak", true, true},
    };
    for (const auto& f : files) {
        const std::string path = m_dir.write(f.name, "left behind");
        if (f.old)
            fs::last_write_time(path, old);
    }
    RecordingContext context;
    // Export to the same target name, which is what triggers the cleanup.
    EXPECT_EQ(TransferStatus::Done, exportItems(m_source, out, {m_f1}, context).status);
    for (const auto& f : files)
        EXPECT_EQ(f.stays, fs::exists(m_dir.file(f.name))) << f.name;
}

TEST_F(RoundTrip, CancelledExportLeavesTheTargetAsItWas)
{
    const std::string out = m_dir.write("旧.fly", "the file the user chose to replace");
    RecordingContext context;
    // Cancellation is requested once three progress calls have been made, partway through the
    // seven items of f1's branch.
    context.cancelWhen([&] { return context.progressCalls().size() >= 3; });
    TransferResult result = exportItems(m_source, out, {m_f1}, context);
    EXPECT_EQ(TransferStatus::Cancelled, result.status);
    EXPECT_EQ("导出已取消，没有生成新的资料柜。", context.notices().back());
    // The file the user chose to replace keeps its old contents after the cancellation.
    EXPECT_EQ("the file the user chose to replace", fileBytes(out));
    EXPECT_TRUE(newFilesLike(m_dir, ".new-").empty());
}

TEST_F(RoundTrip, FullDiskDuringExportLeavesTheTargetAsItWas)
{
    // Enough pictures that the new file outgrows a few spare pages.
    for (int i = 0; i < 20; ++i)
        storeImage(m_source, m_d3, pictureBytes(100 + i, 5000), ".png");
    exec(m_source, "update TContent set Link='x' where NodeId=?", {SqlValue(m_d3)});
    const std::string out = m_dir.write("旧.fly", "previous contents");
    ExportOptions options;
    // targetOpened runs on the new database before it is filled. Capping it at its current page
    // count plus 30 makes the writes run out of room.
    options.targetOpened = [](CppSQLite3DB& db) {
        db.runStatement("PRAGMA max_page_count=" + std::to_string(db.runScalar("PRAGMA page_count") + 30));
    };
    RecordingContext context;
    TransferResult result = exportItems(m_source, out, {m_f1}, context, options);
    EXPECT_EQ(TransferStatus::Failed, result.status);
    // The failure text reports the database as full.
    EXPECT_NE(std::string::npos, result.error.find("full")) << result.error;
    EXPECT_EQ("导出过程出现了错误，您的数据没有被导出！", context.notices().back());
    // The target keeps its old contents and the temporary file is gone, as after a cancellation.
    EXPECT_EQ("previous contents", fileBytes(out));
    EXPECT_TRUE(newFilesLike(m_dir, ".new-").empty());
}

// Cabinets of older versions: a plain TContent without passwords, bodies not
// at rowid == NodeId.
TEST(TransferOldCabinets, BothDirections)
{
    TempDir dir;
    // Creates a cabinet with the old schema: TContent has no Password column and no key tying
    // rowid to NodeId.
    auto makeOld = [&](const std::string& name) {
        CppSQLite3DB db;
        db.connect(dir.file(name));
        db.runStatement("CREATE TABLE TTree (NodeId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                        "Title VARCHAR(512) NOT NULL, "
                        "ParentId INTEGER NOT NULL, Type INTEGER DEFAULT '0' NOT NULL, CreateTime "
                        "TIMESTAMP DEFAULT "
                        "'2008-02-01 13:14:57' NOT NULL, SynId INTEGER NOT NULL, Turn INTEGER "
                        "DEFAULT '0' NOT NULL, MarkTime "
                        "TIMESTAMP DEFAULT '2008-02-01 13:14:57' NOT NULL, Count INTEGER DEFAULT "
                        "'0' NOT NULL, FileType INTEGER "
                        "DEFAULT '0' NULL, Template INTEGER DEFAULT '0' NULL, Author VARCHAR(255) "
                        "NULL, Keyword VARCHAR(255) NULL);"
                        "CREATE TABLE TContent (NodeId INTEGER NOT NULL, Content TEXT NOT NULL, "
                        "Note VARCHAR(512) NULL, "
                        "Link VARCHAR(256) NULL);"
                        "CREATE TABLE TImages (ImageId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                        "NodeId INTEGER NOT NULL, Data "
                        "BLOB UNIQUE NOT NULL, Date DATE DEFAULT CURRENT_TIMESTAMP NOT NULL, MD5 "
                        "VARCHAR(16) UNIQUE NOT NULL, Size "
                        "INTEGER DEFAULT '0' NOT NULL, FileType VARCHAR(16) NOT NULL);"
                        "CREATE TABLE TAttachment (AffixId INTEGER NOT NULL PRIMARY KEY "
                        "AUTOINCREMENT, NodeId INTEGER NOT NULL, "
                        "File VARCHAR(128) NOT NULL, Size INTEGER NOT NULL, Time TIMESTAMP DEFAULT "
                        "CURRENT_TIMESTAMP NOT NULL, "
                        "Data BLOB NOT NULL, MD5 VARCHAR(16) NOT NULL);");
        return dir.file(name);
    };
    // The old cabinet keeps bodies in insertion order: rowids 1, 2 for nodes 2, 1.
    const std::string oldSource = makeOld("old-source.fly");
    {
        CppSQLite3DB db;
        db.connect(oldSource);
        // Node 1's body sits at rowid 2 and node 2's at rowid 1, so reading a body by rowid would
        // swap them.
        db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, SynId, Turn) values (1, "
                        "'one', 0, 4, 0, 1);"
                        "insert into TTree (NodeId, Title, ParentId, Type, SynId, Turn) values (2, "
                        "'two', 0, 4, 0, 2);"
                        "insert into TContent (rowid, NodeId, Content, Note, Link) values (1, 2, "
                        "'body two', '', '');"
                        "insert into TContent (rowid, NodeId, Content, Note, Link) values (2, 1, "
                        "'body one', '', '');");
    }
    Cabinet source;
    ASSERT_TRUE(source.open(oldSource, [](const std::string& t) { ADD_FAILURE() << t; }));
    // The schema is taken before the export so the check after it shows the source was not
    // upgraded.
    const std::string schema = source.contentSchema();
    RecordingContext context;
    TransferResult exported = exportItems(source, dir.file("out.fly"), {1, 2}, context);
    ASSERT_EQ(TransferStatus::Done, exported.status) << exported.error;
    EXPECT_EQ(schema, source.contentSchema()); // export reads only
    Cabinet out;
    ASSERT_TRUE(out.open(dir.file("out.fly"), [](const std::string&) {}));
    // In the exported cabinet each body is found under its own node again.
    EXPECT_EQ("body one", out.contentRow("Content", 1).textOr(0, ""));
    EXPECT_EQ("body two", out.contentRow("Content", 2).textOr(0, ""));
    // Protects node 2 in the exported file, so the import below has to carry a password into a
    // target that has no Password column yet.
    setPassword(out, 2, "secret");
    out.db().close();

    // Into an old cabinet whose next body rowid is already taken.
    const std::string oldTarget = makeOld("old-target.fly");
    {
        CppSQLite3DB db;
        db.connect(oldTarget);
        // Node 1's body takes rowid 2, the rowid that would otherwise go to the next body.
        db.runStatement("insert into TTree (NodeId, Title, ParentId, Type, SynId) values (1, 'kept', 0, 4, 0);"
                        "insert into TContent (rowid, NodeId, Content, Note, Link) values (2, 1, 'kept body', "
                        "'', '');");
    }
    Cabinet target;
    ASSERT_TRUE(target.open(oldTarget, [](const std::string& t) { ADD_FAILURE() << t; }));
    auto from = openImportSource(dir.file("out.fly"), target, [](const std::string& t) { ADD_FAILURE() << t; });
    ASSERT_TRUE(from);
    RecordingContext importContext;
    // Importing at the top, parent 0, gives the two documents new ids 2 and 3, after the kept node
    // 1.
    TransferResult imported = CabinetImport(target, *from, 0, {1, 2}).run(importContext);
    ASSERT_EQ(TransferStatus::Done, imported.status) << imported.error;
    // The import adds the Password column to the old target.
    EXPECT_NE(std::string::npos, target.contentSchema().find("Password"));
    // contentRow looks bodies up by node, so source node 1 arrives as node 2 and source node 2 as
    // node 3, beside the kept body.
    EXPECT_EQ("body one", target.contentRow("Content", 2).textOr(0, ""));
    EXPECT_EQ("body two", target.contentRow("Content", 3).textOr(0, ""));
    EXPECT_EQ("kept body", target.contentRow("Content", 1).textOr(0, ""));
    // Source node 1 had no password, so its copy is not protected. Source node 2's password
    // arrives with its copy, node 3.
    EXPECT_FALSE(nodeIsProtected(target, 2));
    EXPECT_FALSE(checkPassword(target, 3, "wrong"));
    EXPECT_TRUE(checkPassword(target, 3, "secret"));
}

// --- Picture lists --------------------------------------------------------------

TEST(TransferLinks, EveryFormInBothDirections)
{
    // a and b are digests of the two stored pictures. absent is the digest of bytes that are never
    // stored.
    const std::string a = md5Hex(pictureBytes(1)), b = md5Hex(pictureBytes(2)), absent = md5Hex("absent");
    // The two notices differ only in their last verb, export or import, so each direction is
    // checked against its own text.
    const std::string exportNotice = "新版本对图片管理方式做了调整，您要导出的资料中图片记录的信息"
                                     "无效，该资料下的图片可能没有被<b>完整</b>导出！";
    const std::string importNotice = "新版本对图片管理方式做了调整，您要导出的资料中图片记录的信息"
                                     "无效，该资料下的图片可能没有被<b>完整</b>导入！";
    struct
    {
        const char* name;
        std::string link;
        int pictures;
        int missing;
        bool unusable;
    } cases[] = {
        {"empty", "", 0, 0, false},
        {"two digests", a + "|" + b + "|", 2, 0, false},
        {"no bars", a + b, 2, 0, false},
        {"stray character", a + "|x", 2, 0, true},
        {"missing digest", a + "|" + absent + "|", 1, 1, false},
    };
    // Every case works in its own directory with a fresh source and target, so counts do not carry
    // over from one case to the next.
    for (auto& c : cases) {
        TempDir dir;
        Cabinet source;
        openNew(source, dir.file("s.fly"));
        const int doc = add(source, "图片", 0, NodeType::Document);
        storeImage(source, doc, pictureBytes(1), ".png");
        storeImage(source, doc, pictureBytes(2), ".png");
        // Link is overwritten after the pictures are stored, so each case chooses its own list.
        exec(source, "update TContent set Link=? where NodeId=?", {SqlValue::raw(c.link), SqlValue(doc)});

        RecordingContext exportContext;
        TransferResult exported = exportItems(source, dir.file("o.fly"), {doc}, exportContext);
        ASSERT_EQ(TransferStatus::Done, exported.status) << c.name;
        EXPECT_EQ(c.pictures, exported.pictures) << c.name;
        EXPECT_EQ(c.missing, exported.missingPictures) << c.name;
        const auto en = exportContext.notices();
        // The notice shows up only in the cases whose Link is marked unusable.
        EXPECT_EQ(c.unusable, std::find(en.begin(), en.end(), exportNotice) != en.end()) << c.name;

        Cabinet target;
        openNew(target, dir.file("t.fly"));
        auto from = openImportSource(dir.file("o.fly"), target, [](const std::string&) {});
        ASSERT_TRUE(from) << c.name;
        RecordingContext importContext;
        TransferResult imported = CabinetImport(target, *from, 0, {doc}).run(importContext);
        ASSERT_EQ(TransferStatus::Done, imported.status) << c.name;
        EXPECT_EQ(c.pictures, imported.pictures) << c.name;
        EXPECT_EQ(c.missing, imported.missingPictures) << c.name;
        // The target holds exactly as many pictures as the import reports.
        EXPECT_EQ(c.pictures, target.db().runScalar("select count(*) from TImages")) << c.name;
        const auto in = importContext.notices();
        EXPECT_EQ(c.unusable, std::find(in.begin(), in.end(), importNotice) != in.end()) << c.name;
    }
}

// --- Sources from elsewhere -------------------------------------------------------

TEST(TransferSources, BadSourcesGiveANoticeAndStayUnchanged)
{
    TempDir dir;
    Cabinet target;
    openNew(target, dir.file("target.fly"));
    // The notice expected for files that are not usable cabinets.
    const std::string damaged = "当前资料柜被损坏,已经不能正常使用,如果需要修复,请联系作者!";

    // Makes a bare SQLite file filled by the given function, with none of a new cabinet's tables
    // unless fill creates them.
    auto make = [&](const std::string& name, const std::function<void(CppSQLite3DB&)>& fill) {
        CppSQLite3DB db;
        db.connect(dir.file(name));
        fill(db);
        return dir.file(name);
    };
    // Starts from a valid new cabinet and then runs raw SQL into it.
    auto cabinetWith = [&](const std::string& name, const std::string& sql) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(createCabinetFile(path));
        CppSQLite3DB db;
        db.connect(path);
        db.runStatement(sql);
        return path;
    };
    // 100000 folders, each the child of the one before, with one document under the deepest
    // folder, all in one transaction.
    std::string chain = "begin;";
    for (int i = 1; i <= 100000; ++i)
        chain += "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (" + std::to_string(i) + ", 'f', "
                 + std::to_string(i - 1) + ", 2, 0);";
    chain += "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (100001, 'deep', "
             "100000, 4, 0);"
             "insert into TContent (NodeId, Content) values (100001, 'at the bottom');commit;";
    // Blob text of other bytes, stored below under the digest of "the picture", so the data and
    // its digest disagree.
    const std::string wrongData = encodeBlobText("not the picture");

    struct
    {
        const char* name;
        std::string path;
        std::vector<std::string> openNotices; // non-empty: the file is refused
        int documents;                        // imported when accepted
        int badPictures;
    } cases[] = {
        {"missing", dir.file("none.fly"), {"您要打开的资料柜不存在！"}, 0, 0},
        {"text file", dir.write("text.fly", "just some text, not a database\n"), {damaged}, 0, 0},
        {"rss only",
         make("rss.fly", [](CppSQLite3DB& db) { db.runStatement(Cabinet::kRssTableSql); }),
         {damaged},
         0,
         0},
        {"node 0 folder",
         cabinetWith("zero.fly", "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (0, 'zero', 0, 2, 0);"
                                 "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (5, 'top', 0, 4, "
                                 "0);"),
         {},
         1,
         0},
        {"deep chain", cabinetWith("chain.fly", chain), {}, 1, 0},
        {"nulls and wrong types",
         make("nulls.fly",
              [](CppSQLite3DB& db) {
                  // Untyped columns allow NULLs, blobs, reals and texts where numbers or texts are
                  // expected. Both documents still have to come in.
                  db.runStatement("create table TTree (NodeId integer primary key, Title, ParentId, Type, "
                                  "Turn, CreateTime, "
                                  "MarkTime, Count, FileType, Template, Author, Keyword);"
                                  "create table TContent (NodeId, Content, Note, Link, Password);"
                                  "create table TAttachment (AffixId, NodeId, File, Size, Time, Data, MD5);"
                                  "insert into TTree values (1, null, null, 4, 'x', null, 5, 'many', null, "
                                  "x'00', null, 3.5);"
                                  "insert into TTree values (2, x'C3DC', 0, 4, null, null, null, null, null, "
                                  "null, null, null);"
                                  "insert into TContent values (1, null, 7, null, 99);"
                                  "insert into TContent values ('2', x'00', null, 'x|', null);"
                                  "insert into TAttachment values (null, 1, null, 'big', null, null, null);");
              }),
         {},
         2,
         0},
        {"wrong md5",
         cabinetWith("md5.fly", "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (1, 'pic', 0, 4, 0);"
                                "insert into TContent (NodeId, Content, Link) values (1, '<img>', '"
                                    + md5Hex("the picture")
                                    + "|');"
                                      "insert into TImages (ImageId, NodeId, Data, MD5, Size, FileType) values (1, 1, "
                                      "'"
                                    + wrongData + "', '" + md5Hex("the picture") + "', 11, '.png');"),
         {},
         1,
         1},
    };
    for (auto& c : cases) {
        // Remembers whether the file existed and what it held, so the test can show that opening
        // and importing neither created nor changed it.
        const bool existed = fs::exists(c.path);
        const std::string before = existed ? fileBytes(c.path) : "";
        std::vector<std::string> notices;
        std::unique_ptr<CppSQLite3DB> source =
            openImportSource(c.path, target, [&](const std::string& t) { notices.push_back(t); });
        EXPECT_EQ(c.openNotices, notices) << c.name;
        // A null source means the file was refused, and the notices have already been compared.
        if (source) {
            const int nodesBefore = target.db().runScalar("select count(*) from TTree");
            RecordingContext context;
            // Imports every document the source tree yields into the target's top level.
            TransferResult result = CabinetImport(target, *source, 0, allDocuments(*source)).run(context);
            EXPECT_EQ(TransferStatus::Done, result.status) << c.name << result.error;
            EXPECT_EQ(c.documents, result.copied) << c.name;
            EXPECT_EQ(c.documents, target.db().runScalar("select count(*) from TTree") - nodesBefore) << c.name;
            EXPECT_EQ(c.badPictures, result.badPictures) << c.name;
            EXPECT_EQ("资料导入完毕！", context.notices().at(0)) << c.name;
            if (c.badPictures) {
                // The digest mismatch is reported as one picture not imported.
                EXPECT_EQ("以下内容没有导入：1张图片的数据与校验码不符。", context.notices().back()) << c.name;
            }
            source.reset();
        }
        EXPECT_EQ(existed, fs::exists(c.path)) << c.name;
        if (existed) {
            EXPECT_EQ(before, fileBytes(c.path)) << c.name;
        }
    }
    // No picture was imported, because the only picture offered had the wrong bytes.
    EXPECT_EQ(0, target.db().runScalar("select count(*) from TImages"));
    // NULLs and wrong types came in as empty texts and zeros.
    CppSQLite3Query q =
        target.db().runQuery("select TTree.Title, Count, Template, FileType, Keyword, CreateTime, MarkTime, Content, "
                             "Note, File, Size, "
                             "Time, Data from TTree, TContent, TAttachment where TTree.NodeId=TContent.NodeId and "
                             "TAttachment.NodeId=TTree.NodeId and TTree.Title=''");
    ASSERT_FALSE(q.atEnd());
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(i == 1 || i == 2 || i == 3 || i == 10 ? "0" : "", q.textOr(i, "NULL")) << i;
    q.release();
    // The picture with the wrong bytes stays out; its document still lists it, as stored.
    expectWholeDocuments(target.db(), false);
}

TEST(TransferSources, LoadTreeWalksDeepChainsAndCycles)
{
    TempDir dir;
    Cabinet cabinet;
    openNew(cabinet, dir.file("c.fly"));
    // One transaction under the cabinet lock for the 100000-folder chain.
    std::lock_guard guard(cabinet.lock());
    exec(cabinet, "begin");
    for (int i = 1; i <= 100000; ++i)
        exec(cabinet, "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (?, 'f', ?, 2, 0)",
             {SqlValue(i), SqlValue(i - 1)});
    // A cycle that no top-level node reaches, and one that loops back into the chain.
    exec(cabinet, "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (300000, 'a', "
                  "300001, 2, 0)");
    exec(cabinet, "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (300001, 'b', "
                  "300000, 2, 0)");
    // Node 1's parent becomes 100000, so the chain is a loop with no path from the top level.
    exec(cabinet, "update TTree set ParentId=100000 where NodeId=1");
    // One ordinary top-level folder, which is then the only node loadTree returns.
    exec(cabinet, "insert into TTree (NodeId, Title, ParentId, Type, SynId) values (400000, 'x', 0, 2, 0)");
    exec(cabinet, "commit");
    // 1's parent is now the end of its own chain: nothing of it is reachable.
    EXPECT_EQ(1u, loadTree(cabinet.db(), SiblingOrder::TurnOnly).size());
    // Reconnecting node 1 to the top and removing 400000 leaves the chain alone: 100000 nodes, the
    // deepest at depth 99999.
    exec(cabinet, "update TTree set ParentId=0 where NodeId=1");
    exec(cabinet, "delete from TTree where NodeId=400000");
    std::vector<TreeNode> nodes = loadTree(cabinet.db(), SiblingOrder::TurnOnly);
    ASSERT_EQ(100000u, nodes.size());
    EXPECT_EQ(99999, nodes.back().depth);
    TickTree tree(nodes);
    // Ticking the head of the chain ticks all of the 100000 folders below it.
    tree.setTicked(1, true);
    EXPECT_EQ(100000u, tree.tickedItems().size());
    // Unticking a folder halfway unticks the empty folder at the bottom, so no
    // folder above it counts as ticked either.
    tree.setTicked(50000, false);
    EXPECT_EQ(0u, tree.tickedItems().size());
}

TEST(TransferTree, TicksAndSiblingOrder)
{
    TempDir dir;
    Cabinet c;
    openNew(c, dir.file("c.fly"));
    const int f = add(c, "F", 0, NodeType::Folder);
    const int a = add(c, "A", f, NodeType::Document);
    const int s = add(c, "S", f, NodeType::Folder);
    const int b = add(c, "B", s, NodeType::Document);
    const int cc = add(c, "C", s, NodeType::Document);
    const int e = add(c, "E", f, NodeType::Folder);
    const int d = add(c, "D", 0, NodeType::Document);
    // A document before the folders when siblings go by Turn only.
    exec(c, "update TTree set Turn=-10 where NodeId=?", {SqlValue(d)});

    std::vector<TreeNode> byTurn = loadTree(c, SiblingOrder::TurnOnly);
    EXPECT_EQ((std::vector<int>{d, f, e, s, b, cc, a}), ids(byTurn));
    // TypeThenTurn lists folders before documents among siblings, so d comes after f's branch even
    // though its Turn is smaller.
    EXPECT_EQ((std::vector<int>{f, e, s, b, cc, a, d}), ids(loadTree(c, SiblingOrder::TypeThenTurn)));

    TickTree tree(byTurn);
    tree.setTicked(f, true);
    // Ticking f ticks its whole branch, itself included, in TurnOnly order.
    EXPECT_EQ((std::vector<int>{f, e, s, b, cc, a}), ids(tree.tickedItems()));
    tree.setTicked(b, false);
    // Unticking b leaves s only partly ticked, and with it f, so neither folder counts as ticked.
    EXPECT_FALSE(tree.isTicked(f));
    EXPECT_FALSE(tree.isTicked(s));
    EXPECT_TRUE(tree.isTicked(e)); // empty: its own tick
    EXPECT_EQ((std::vector<int>{e, cc, a}), ids(tree.tickedItems()));
    // tickedDocuments leaves out folders, e included.
    EXPECT_EQ((std::vector<int>{cc, a}), ids(tree.tickedDocuments()));
    tree.setTicked(b, true);
    EXPECT_TRUE(tree.isTicked(f));
    // branchDocuments lists every document under f, in tree order, whatever their ticks.
    EXPECT_EQ((std::vector<int>{b, cc, a}), ids(tree.branchDocuments(f)));
    tree.setAll(false);
    // A folder with nothing in it can be ticked on its own, but it adds no documents.
    tree.setTicked(e, true);
    EXPECT_EQ(std::vector<int>{e}, ids(tree.tickedItems()));
    EXPECT_TRUE(tree.tickedDocuments().empty());
}

// --- Import faults ------------------------------------------------------------------

class ImportFaults : public ::testing::Test
{
protected:
    // 40 source documents with 20000-byte attachments make each one take many pages. The source
    // Cabinet is closed afterwards, so only the import source connection stays open on that file.
    void SetUp() override
    {
        openNew(m_sourceCabinet, m_dir.file("source.fly"));
        fillSource(m_sourceCabinet, kDocs, 20000);
        m_sourceCabinet.db().close();
        openNew(m_target, m_dir.file("target.fly"));
        m_folder = add(m_target, "收件", 0, NodeType::Folder);
        m_source =
            openImportSource(m_dir.file("source.fly"), m_target, [](const std::string& t) { ADD_FAILURE() << t; });
        ASSERT_TRUE(m_source);
        m_list = allDocuments(*m_source);
        ASSERT_EQ(static_cast<size_t>(kDocs), m_list.size());
    }
    // Counts the direct children of the fixture's folder, where every import in these tests puts
    // its documents.
    int imported()
    {
        return m_target.db().runScalar("select count(*) from TTree where ParentId=" + std::to_string(m_folder));
    }

    static constexpr int kDocs = 40;
    TempDir m_dir;
    Cabinet m_sourceCabinet;
    Cabinet m_target;
    int m_folder = 0;
    std::unique_ptr<CppSQLite3DB> m_source;
    std::vector<int> m_list;
};

TEST_F(ImportFaults, FullDiskKeepsWholeDocuments)
{
    // Room for a few documents of about twenty pages each.
    m_target.db().runStatement("PRAGMA max_page_count="
                               + std::to_string(m_target.db().runScalar("PRAGMA page_count") + 150));
    int reported = 0;
    ImportOptions options;
    // A zero batch time, together with the checks below, expects several commits to land before
    // the disk fills.
    options.batchTime = std::chrono::milliseconds(0);
    options.documentsCommitted = [&](const std::vector<ImportedDocument>& docs) {
        reported += static_cast<int>(docs.size());
    };
    RecordingContext context;
    TransferResult result = CabinetImport(m_target, *m_source, m_folder, m_list, options).run(context);
    EXPECT_EQ(TransferStatus::Failed, result.status);
    EXPECT_GT(result.copied, 0);
    EXPECT_LT(result.copied, kDocs);
    EXPECT_EQ(result.copied, imported());
    // documentsCommitted reported exactly the documents that really stayed in the target.
    EXPECT_EQ(result.copied, reported);
    const auto notices = context.notices();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ("导入过程发生了错误，可能只导入了部分的资料。", notices[notices.size() - 2]);
    // The last notice gives the number of documents actually imported.
    EXPECT_EQ("已导入" + std::to_string(result.copied) + "篇资料。", notices.back());
    // The cap is lifted before the checks, which then find whole documents and one attachment for
    // each.
    m_target.db().runStatement("PRAGMA max_page_count=1073741823");
    expectWholeDocuments(m_target.db());
    EXPECT_EQ(result.copied, m_target.db().runScalar("select count(*) from TAttachment"));
    // The cabinet goes on working.
    EXPECT_GT(add(m_target, "之后", m_folder, NodeType::Document), 0);
}

TEST_F(ImportFaults, CancelKeepsWhatWasCommitted)
{
    std::atomic<int> commits{0};
    ImportOptions options;
    options.batchTime = std::chrono::milliseconds(0);
    // committed counts the commits, so cancellation can be requested once two have happened.
    options.committed = [&](int, int) { ++commits; };
    RecordingContext context;
    context.cancelWhen([&] { return commits >= 2; });
    TransferResult result = CabinetImport(m_target, *m_source, m_folder, m_list, options).run(context);
    EXPECT_EQ(TransferStatus::Cancelled, result.status);
    // At least the two commits that preceded the cancellation stay in the target.
    EXPECT_GE(result.copied, 2);
    EXPECT_LT(result.copied, kDocs);
    EXPECT_EQ(result.copied, imported());
    // The cancellation notice carries the same count that result.copied reports.
    EXPECT_EQ("导入已取消：已导入" + std::to_string(result.copied) + "篇资料，其余的没有导入。",
              context.notices().back());
    expectWholeDocuments(m_target.db());
}

// An import that stops part-way and is then run again as it was: each list
// entry ends up in the folder once, whole, however the first run stopped and
// whatever the user did in between.
TEST_F(ImportFaults, RerunAfterAStopCopiesEachDocumentOnce)
{
    const struct
    {
        const char* name;
        bool fullDisk;  // else cancelled after the third commit
        bool deleteOne; // the user deletes an imported document before the rerun
        bool repeat;    // the list names the first document twice
    } cases[] = {
        {"full disk", true, false, false},
        {"cancelled", false, false, false},
        {"full disk, one deleted", true, true, false},
        {"cancelled, a repeated entry", false, false, true},
    };
    // All cases share the fixture's target, and each uses a folder of its own named after the
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int folder = add(m_target, c.name, 0, NodeType::Folder);
        std::vector<int> list = m_list;
        if (c.repeat)
            list.insert(list.begin() + 1, m_list[0]);

        std::vector<ImportedDocument> firstDocs;
        std::atomic<int> commits{0};
        ImportOptions options;
        options.batchTime = std::chrono::milliseconds(0);
        options.documentsCommitted = [&](const std::vector<ImportedDocument>& docs) {
            firstDocs.insert(firstDocs.end(), docs.begin(), docs.end());
        };
        options.committed = [&](int, int) { ++commits; };
        RecordingContext context;
        if (c.fullDisk) {
            m_target.db().runStatement("PRAGMA max_page_count="
                                       + std::to_string(m_target.db().runScalar("PRAGMA page_count") + 150));
        } else {
            context.cancelWhen([&] { return commits >= 3; });
        }
        const TransferResult first = CabinetImport(m_target, *m_source, folder, list, options).run(context);
        // The cap is lifted right after the first run so only that run can fail for space.
        m_target.db().runStatement("PRAGMA max_page_count=1073741823");
        EXPECT_EQ(c.fullDisk ? TransferStatus::Failed : TransferStatus::Cancelled, first.status);
        ASSERT_GT(first.copied, 1);
        ASSERT_LT(first.copied, static_cast<int>(list.size()));
        // Deletes the second committed document. The rerun has to copy it again instead of
        // counting it as done.
        if (c.deleteOne) {
            ASSERT_EQ(DeleteResult::Deleted, deleteNode(m_target, firstDocs[1].nodeId, [](const std::string&) {}));
        }

        RecordingContext again;
        const TransferResult second = CabinetImport(m_target, *m_source, folder, list).run(again);
        ASSERT_EQ(TransferStatus::Done, second.status) << second.error;
        // For example, if the first run copied 7 and one is deleted, the rerun reports 6 as
        // resumed and copies 40 - 6 = 34, the deleted one among them.
        const int kept = first.copied - (c.deleteOne ? 1 : 0);
        EXPECT_EQ(kept, second.resumed);
        EXPECT_EQ(static_cast<int>(list.size()) - kept, second.copied);
        EXPECT_EQ(
            (std::vector<std::string>{std::to_string(kept) + "篇资料在上次没有完成的导入中已经导入，这次没有重复导入。",
                                      "资料导入完毕！"}),
            again.notices());

        // Each source document as often as the list names it, title and body as in the source.
        CppSQLite3Query titles = m_source->runQuery("select NodeId, Title from TTree where Type=4");
        int documents = 0;
        while (!titles.atEnd()) {
            const int id = titles.strictInt(0);
            const std::string title = titles.strictText(1);
            const auto body =
                rows(*m_source, "select Content, Note, Link from TContent where NodeId=?", {SqlValue(id)});
            ASSERT_EQ(1u, body.size());
            const std::vector<std::vector<std::string>> expected(
                static_cast<size_t>(std::count(list.begin(), list.end(), id)), body.front());
            EXPECT_EQ(expected, rows(m_target.db(),
                                     "select C.Content, C.Note, C.Link from TContent C, TTree T "
                                     "where C.NodeId=T.NodeId and T.ParentId=? and T.Title=?",
                                     {SqlValue(folder), SqlValue::raw(title)}))
                << gbkToUtf8(title);
            ++documents;
            titles.advance();
        }
        EXPECT_EQ(kDocs, documents);
        // The folder holds one document per list entry and one attachment for each.
        EXPECT_EQ(static_cast<int>(list.size()),
                  m_target.db().runScalar("select count(*) from TTree where ParentId=?", {SqlValue(folder)}));
        EXPECT_EQ(static_cast<int>(list.size()),
                  m_target.db().runScalar("select count(*) from TAttachment where NodeId in "
                                          "(select NodeId from TTree where ParentId=?)",
                                          {SqlValue(folder)}));
        expectWholeDocuments(m_target.db());
        EXPECT_EQ(0, m_target.db().runScalar("select count(*) from (select MD5 from TImages group by MD5 "
                                             "having count(*)>1)"));
        // A finished import leaves no records behind.
        EXPECT_EQ(0, m_target.db().runScalar("select count(*) from TImportLog"));
    }
}

// Another program on the same file holds a lock while the import starts: a
// reader, and a reader that has begun to write (as a page view counts a
// read). The import waits for it, as long as the busy time-out allows,
// instead of failing after part of its batches.
TEST_F(ImportFaults, WaitsForAnotherProgramsLock)
{
    const struct
    {
        const char* name;
        bool writes;
    } cases[] = {{"reader", false}, {"reader that writes", true}};
    // Each case opens a second connection on the target file and starts a transaction with a read.
    // The second case also writes, as a page view does when it counts a read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = imported();
        CppSQLite3DB other;
        other.connect(m_dir.file("target.fly"));
        const std::string readCount = "select Count from TTree where NodeId=?";
        other.runStatement("begin");
        const int count = other.runScalar(readCount, {SqlValue(m_folder)});
        if (c.writes)
            other.runStatement("update TTree set Count=Count+1 where NodeId=?", {SqlValue(m_folder)});
        std::atomic<bool> released{false};
        // The other connection commits after 300 ms on its own thread, which is what ends its
        // lock.
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            released = true;
            other.runStatement("commit");
        });
        std::atomic<int> commitsBeforeRelease{0};
        ImportOptions options;
        // Counts commits that finished while the other connection still held its lock. The test
        // expects none.
        options.committed = [&](int, int) {
            if (!released)
                ++commitsBeforeRelease;
        };
        RecordingContext context;
        const TransferResult result = CabinetImport(m_target, *m_source, m_folder, m_list, options).run(context);
        holder.join();
        EXPECT_EQ(TransferStatus::Done, result.status) << result.error;
        EXPECT_EQ(kDocs, result.copied);
        EXPECT_EQ(before + kDocs, imported());
        EXPECT_EQ(0, commitsBeforeRelease.load());
        // The other program's write stands too.
        EXPECT_EQ(count + (c.writes ? 1 : 0), m_target.db().runScalar(readCount, {SqlValue(m_folder)}));
        expectWholeDocuments(m_target.db());
    }
}

TEST_F(ImportFaults, ServerAnswersWhileTheWorkerImports)
{
    // The server and the worker share the target cabinet, and pages are requested while the import
    // runs.
    AppState state(m_target);
    Router router(m_target, "/opt/morvia/morvia", [](const std::string&) {});
    installPageGenerators(router, m_target, state);
    ContentServer server(router);
    ServerConfig config;
    config.firstPort = testPortBase() + 10;
    config.lastPort = testPortBase() + 19;
    ASSERT_TRUE(server.start(config));

    std::mutex mutex;
    std::vector<ImportedDocument> committed;
    std::atomic<bool> finished{false};
    WorkCallbacks callbacks;
    // finished is set from the worker's callback when the job ends, and ends the polling loop.
    callbacks.finished = [&](WorkKind) { finished = true; };
    CWorkThread worker(callbacks);
    TransferResult result;
    worker.post(WorkKind::Import, [&](WorkContext& context) {
        ImportOptions options;
        // A 1 ms batch time makes many commits, so the loop sees documents arriving part way.
        options.batchTime = std::chrono::milliseconds(1);
        options.documentsCommitted = [&](const std::vector<ImportedDocument>& docs) {
            // The callback runs on the worker thread, so the committed list is guarded by the
            // mutex.
            std::lock_guard guard(mutex);
            committed.insert(committed.end(), docs.begin(), docs.end());
        };
        result = CabinetImport(m_target, *m_source, m_folder, m_list, options).run(context);
    });
    int answers = 0;
    // The loop keeps requesting pages until the import has finished, and always requests at least
    // once.
    while (!finished || answers == 0) {
        std::optional<ImportedDocument> latest;
        {
            std::lock_guard guard(mutex);
            if (!committed.empty())
                latest = committed.back();
        }
        const std::string folderPage = get(server.port(), "/dir/" + std::to_string(m_folder));
        EXPECT_EQ(0u, folderPage.rfind("HTTP/1.0 200 OK", 0)) << folderPage.substr(0, 200);
        if (latest) {
            // A committed document is whole: its page shows its body and attachment.
            const std::string page = fromCharRefs(get(server.port(), "/" + std::to_string(latest->nodeId)));
            // Titles from fillSource look like "资料 12". The part after the space, "12", then has
            // to show up in the page's body text and attachment name.
            const std::string n = latest->title.substr(latest->title.find(' ') + 1);
            EXPECT_NE(std::string::npos, page.find("正文 " + n)) << latest->title;
            EXPECT_NE(std::string::npos, page.find("附件" + n + ".bin")) << latest->title;
        }
        ++answers;
    }
    EXPECT_EQ(TransferStatus::Done, result.status) << result.error;
    EXPECT_EQ(kDocs, imported());
    server.stop();
    expectWholeDocuments(m_target.db());
}

// The headless command, killed after its first commit, leaves whole documents.
TEST(TransferCommand, KillAfterTheFirstCommitLeavesWholeDocuments)
{
    TempDir dir;
    {
        Cabinet source;
        openNew(source, dir.file("source.fly"));
        // 6000 documents with 4000-byte attachments make an import long enough to be killed after
        // its first commit.
        fillSource(source, 6000, 4000);
    }
    {
        Cabinet target;
        openNew(target, dir.file("target.fly"));
    }
    // A pipe carries the child's standard error, where the command reports its progress.
    int err[2];
    ASSERT_EQ(0, ::pipe(err));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child redirects its stderr into the pipe and runs the command into the top level of the
    // target. _exit(127) is reached only if exec fails.
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::close(err[1]);
        const std::string target = dir.file("target.fly"), source = dir.file("source.fly");
        ::execl(MORVIA_BINARY, MORVIA_BINARY, "import", target.c_str(), source.c_str(), "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    std::string output;
    char c;
    int firstCount = -1;
    // Reads one byte at a time until a complete line contains the "imported" progress line.
    while (::read(err[0], &c, 1) == 1) {
        output.push_back(c);
        if (c == '\n') {
            const size_t at = output.rfind("morvia: imported ");
            if (at != std::string::npos) {
                // 17 is the length of the prefix searched for, so stoi reads the count that
                // follows it.
                firstCount = std::stoi(output.substr(at + 17));
                break;
            }
        }
    }
    ::kill(pid, SIGKILL);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_GT(firstCount, 0) << output;
    // WIFSIGNALED shows the child died from the kill and did not finish first.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed: " << output;

    // Read beside the rerun below, which must be the one writer.
    Cabinet target;
    ASSERT_TRUE(target.openReadOnly(dir.file("target.fly"), [](const std::string& t) { ADD_FAILURE() << t; }));
    expectWholeDocuments(target.db());
    const int documents = target.db().runScalar("select count(*) from TTree where Type=4");
    // At least the count reported before the kill is in the target, and fewer than all 6000.
    EXPECT_GE(documents, firstCount);
    EXPECT_LT(documents, 6000);
    EXPECT_EQ(documents, target.db().runScalar("select count(*) from TAttachment"));
    // One picture shared by all, one of each's own; document 1000's own is the shared one.
    EXPECT_EQ(documents > 1000 ? documents : documents + 1, target.db().runScalar("select count(*) from TImages"));

    // Run again as it was, it finishes the import: every document once, whole.
    const std::string rerun = std::string(MORVIA_BINARY) + " import " + dir.file("target.fly") + " "
                              + dir.file("source.fly") + " 0 2>/dev/null";
    const int rerunStatus = std::system(rerun.c_str());
    ASSERT_TRUE(WIFEXITED(rerunStatus) && WEXITSTATUS(rerunStatus) == 0) << rerunStatus;
    expectWholeDocuments(target.db());
    EXPECT_EQ(6000, target.db().runScalar("select count(*) from TTree where Type=4"));
    EXPECT_EQ(6000, target.db().runScalar("select count(*) from TAttachment"));
    // 6000 pictures, because seed 1000 is both the shared picture and document 1000's own.
    EXPECT_EQ(6000, target.db().runScalar("select count(*) from TImages"));
    CppSQLite3DB source;
    source.connectReadOnly(dir.file("source.fly"));
    const std::string titlesAndBodies = "select T.Title, C.Content, C.Link from TTree T, TContent C "
                                        "where T.NodeId=C.NodeId and T.Type=4 order by T.Title";
    // Titles are unique in this source, so ordering by title lines up each document's body and
    // links on both sides.
    EXPECT_TRUE(rows(source, titlesAndBodies) == rows(target.db(), titlesAndBodies));
}

TEST(TransferCommand, ArgumentsAndExitCodes)
{
    TempDir dir;
    {
        Cabinet c;
        openNew(c, dir.file("c.fly"));
        const int f = add(c, "目录", 0, NodeType::Folder);
        add(c, "资料", f, NodeType::Document);
    }
    // Returns the command's exit code, or -1 if it did not exit normally.
    auto run = [&](const std::string& args) {
        const std::string command = std::string(MORVIA_BINARY) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string c = dir.file("c.fly"), o = dir.file("o.fly"), t = dir.file("t.fly");
    struct
    {
        std::string args;
        int code;
    } cases[] = {
        {"export --help", 0},
        {"import --help", 0},
        {"export " + c, 2},
        {"export " + c + " " + o + " abc", 2},
        {"export " + c + " " + o + " 99", 2},
        {"import " + c + " " + o + " -1", 2},
        {"import " + c + " " + o, 2},
        {"export " + dir.file("none.fly") + " " + o, 1},
        {"export " + c + " " + c, 2},
        {"export " + c + " " + c + " --force", 1},
        {"export " + c + " " + o + " 1", 0},
        // An existing cabinet is never replaced unasked.
        {"export " + c + " " + o, 2},
        {"export " + c + " --force " + o + " 1", 0},
        {"import " + o + " " + c + " 99", 2},
        {"import " + o + " " + dir.file("none.fly") + " 0", 1},
        {"import " + o + " " + c + " 1 7", 2},
        {"import " + o + " " + c + " 1 1", 0},
    };
    // The cases run in order and share files: o is created by the first successful export,
    // replaced with --force, and then imported into.
    for (auto& cs : cases)
        EXPECT_EQ(cs.code, run(cs.args)) << cs.args;
    Cabinet out;
    ASSERT_TRUE(out.open(o, [](const std::string&) {}));
    // o ends up with the exported folder and its document, plus one document imported from c into
    // node 1, which gets id 3.
    EXPECT_EQ(3, out.db().runScalar("select count(*) from TTree"));
    EXPECT_EQ(1, out.db().runScalar("select count(*) from TTree where ParentId=1 and NodeId=3"));
}

} // namespace
