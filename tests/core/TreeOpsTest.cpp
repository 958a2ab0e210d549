/*
 * Exercises the cabinet tree operations: creating nodes and their sibling Turn numbers,
 * depth-first loading, deleting with picture and attachment cleanup, renaming, property writes,
 * moving nodes and the temporary-title rule. Each fixture test gets a fresh cabinet file in its
 * own temporary directory, so node ids start from an empty tree. add() wraps newNode, scalar()
 * reads one value from the cabinet's database to check the stored rows, and sink() collects
 * notices into m_notices. Tests that need no cabinet, or a table built by hand, use plain TEST.
 */
#include "core/tree/TreeOps.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CppSQLite3DB.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace morvia;
using morvia::test::TempDir;

namespace {

class TreeOpsTest : public ::testing::Test
{
protected:
    // The ASSERTs stop the test before its body if the cabinet cannot be created or opened;
    // notices from opening are dropped.
    void SetUp() override
    {
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
    }
    // Returns the id newNode assigns, which tests use as a handle and also predict: after f=1 and
    // g=2, TurnsOfNewNodes expects its five nodes to be 3 to 7.
    int add(const std::string& title, int parent, NodeType type)
    {
        NewNode n;
        n.title = title;
        n.parentId = parent;
        n.type = type;
        return m_cabinet.newNode(n);
    }
    int scalar(const std::string& sql) { return m_cabinet.db().runScalar(sql); }
    NoticeSink sink()
    {
        // Captures this, so the sink must not outlive the fixture; each call appends one notice
        // text.
        return [this](const std::string& t) { m_notices.push_back(t); };
    }

    TempDir m_dir;
    Cabinet m_cabinet;
    std::vector<std::string> m_notices;
};

} // namespace

TEST_F(TreeOpsTest, TurnsOfNewNodes)
{
    // Both are top-level folders; the second one added gets the lower Turn, as the loaded order
    // below shows.
    const int f = add("F", 0, NodeType::Folder);
    const int g = add("G", 0, NodeType::Folder);
    // New folders go first, new documents last, each in an empty folder.
    struct
    {
        int parent;
        NodeType type;
        int turn;
    } steps[] = {{f, NodeType::Folder, -1},
                 {f, NodeType::Folder, -2},
                 {g, NodeType::Document, 1},
                 {g, NodeType::Document, 2},
                 {f, NodeType::Document, 0}};
    for (auto& s : steps) {
        const int id = add("x", s.parent, s.type);
        // Reads Turn straight from TTree instead of through loadTree, so numbering and loading are
        // checked separately.
        EXPECT_EQ(s.turn, scalar("select Turn from TTree where NodeId=" + std::to_string(id)));
    }
    // Loaded depth first: folders before documents, each by Turn.
    std::vector<TreeNode> nodes = loadTree(m_cabinet);
    std::vector<int> order;
    for (const auto& n : nodes)
        order.push_back(n.nodeId);
    // G (Turn -2) before F (Turn -1); inside F its folders, then its document.
    EXPECT_EQ((std::vector<int>{g, 5, 6, f, 4, 3, 7}), order);
    // nodes[1] is node 5, the first document under G, one level below the top-level folders.
    EXPECT_EQ(1, nodes[1].depth);
}

// A file made elsewhere: no key on NodeId, so one NodeId may come twice, and
// a title may not be text. Each NodeId is listed once, at its first place.
TEST(TreeLoad, RepeatedNodeIdsAndOddTitles)
{
    TempDir dir;
    CppSQLite3DB db;
    // A bare database without the cabinet schema, holding only a TTree table with untyped columns,
    // so duplicates and non-text titles can be stored.
    db.connect(dir.file("odd.fly"));
    // Node 1 appears twice; the second row ('dup', type 4) must be ignored. Node 2's title is a
    // raw byte string, and node 3's title is the integer 5.
    db.runStatement("create table TTree (NodeId, Title, ParentId, Type, Turn);"
                    "insert into TTree values (1, 'a', 0, 2, 0);"
                    "insert into TTree values (1, 'dup', 0, 4, 1);"
                    "insert into TTree values (2, '\xD6\xD0', 1, 4, 0);"
                    "insert into TTree values (3, 5, 0, 4, 2);");
    // The sibling order is given explicitly because there is no Cabinet here to supply one.
    const std::vector<TreeNode> nodes = loadTree(db, SiblingOrder::TypeThenTurn);
    ASSERT_EQ(3u, nodes.size());
    EXPECT_EQ(1, nodes[0].nodeId);
    EXPECT_EQ("a", nodes[0].title);
    EXPECT_EQ(2, nodes[1].nodeId);
    // The raw bytes must come back as this UTF-8 text.
    EXPECT_EQ("中", nodes[1].title);
    EXPECT_EQ(1, nodes[1].depth);
    EXPECT_EQ(3, nodes[2].nodeId);
    // A non-text title loads as an empty string rather than failing the load.
    EXPECT_EQ("", nodes[2].title);
}

TEST_F(TreeOpsTest, NodeIdIsReusedOnlyAfterTheLargestIsDeleted)
{
    const int a = add("a", 0, NodeType::Document);
    const int b = add("b", 0, NodeType::Document);
    // Deleting a does not free an id, because b is still the largest.
    EXPECT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, a, sink()));
    EXPECT_EQ(b + 1, add("c", 0, NodeType::Document));
    EXPECT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, b + 1, sink()));
    // Once the largest id (b + 1) is deleted, the next node gets that same id again.
    EXPECT_EQ(b + 1, add("d", 0, NodeType::Document));
}

TEST_F(TreeOpsTest, DeleteAndPictures)
{
    const int one = add("one", 0, NodeType::Document);
    const int two = add("two", 0, NodeType::Document);
    // storeImage returns the picture's digest, which the Link text and the TImages MD5 column both
    // use.
    const std::string shared = storeImage(m_cabinet, one, "shared picture", ".png");
    const std::string own = storeImage(m_cabinet, one, "own picture", ".png");
    // The Link field lists digests, each followed by "|". Node one refers to both pictures; node
    // two refers only to the shared one.
    m_cabinet.writeContent(one, "<img>", shared + "|" + own + "|");
    m_cabinet.writeContent(two, "<img>", shared + "|");
    addAttachment(m_cabinet, one, "a.txt", "x");

    EXPECT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, one, sink()));
    EXPECT_TRUE(m_notices.empty());
    // Only the own picture goes. The shared one stays because node two still lists it.
    EXPECT_EQ(1, scalar("select count(*) from TImages"));
    EXPECT_EQ(1, scalar("select count(*) from TImages where MD5='" + shared + "'"));
    EXPECT_EQ(0, scalar("select count(*) from TAttachment"));
    EXPECT_EQ(0, scalar("select count(*) from TContent where NodeId=" + std::to_string(one)));

    // An empty Link: no picture touched, no notice.
    const int plain = add("plain", 0, NodeType::Document);
    EXPECT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, plain, sink()));
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(1, scalar("select count(*) from TImages"));

    // A Link that is not a list of digests: the node goes, the pictures stay.
    m_cabinet.writeContent(two, "<img>", shared + "|x");
    EXPECT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, two, sink()));
    ASSERT_EQ(1u, m_notices.size());
    EXPECT_EQ("新版本对图片管理方式做了调整，您要删除的资料中图片记录的信息无效，改资料下的图片没有被删掉！",
              m_notices[0]);
    EXPECT_EQ(1, scalar("select count(*) from TImages"));
    // Even with the bad Link, the tree row itself is removed.
    EXPECT_EQ(0, scalar("select count(*) from TTree where NodeId=" + std::to_string(two)));
}

TEST_F(TreeOpsTest, FolderWithChildrenIsNotDeleted)
{
    const int f = add("f", 0, NodeType::Folder);
    add("child", f, NodeType::Folder);
    // A folder with any child, even a sub-folder, is refused with a notice and its row kept.
    EXPECT_EQ(DeleteResult::HasChildren, deleteNode(m_cabinet, f, sink()));
    EXPECT_EQ(std::vector<std::string>{"目录下面还有资料，请先清空目录再删除！"}, m_notices);
    EXPECT_EQ(1, scalar("select count(*) from TTree where NodeId=" + std::to_string(f)));
    // Only direct documents count for clearing; sub-folders stay.
    EXPECT_TRUE(folderDocuments(m_cabinet, f).empty());
    const int doc = add("doc", f, NodeType::Document);
    EXPECT_EQ(std::vector<int>{doc}, folderDocuments(m_cabinet, f));
}

TEST_F(TreeOpsTest, RenameAndProperties)
{
    const int id = add("old", 0, NodeType::Document);
    // An empty title is refused.
    EXPECT_FALSE(renameNode(m_cabinet, id, ""));
    // The percent sign and the quote must be stored verbatim, which checks that the title is not
    // spliced into SQL or a format string.
    EXPECT_TRUE(renameNode(m_cabinet, id, "50% it's"));
    CppSQLite3Query q = m_cabinet.db().runQuery("select Title from TTree where NodeId=" + std::to_string(id));
    EXPECT_EQ("50% it's", q.stringOr(0));
    // Ends the query before the database is used again below.
    q.release();

    auto before = readNodeProperties(m_cabinet, id);
    ASSERT_TRUE(before);
    // total_changes() counts rows changed on this connection, so an unchanged value proves that
    // nothing was written.
    const int changes = scalar("select total_changes()");
    // Identical before and after values write nothing and return false.
    EXPECT_FALSE(writeNodeProperties(m_cabinet, id, *before, *before));
    EXPECT_EQ(changes, scalar("select total_changes()"));
    NodeProperties after = *before;
    after.templateId = 3;
    after.author = "O'Brien";
    // The quote in the author again checks storage without breaking the SQL. Only the changed
    // fields matter; the title from the rename must survive.
    EXPECT_TRUE(writeNodeProperties(m_cabinet, id, *before, after));
    auto now = readNodeProperties(m_cabinet, id);
    EXPECT_EQ(3, now->templateId);
    EXPECT_EQ("O'Brien", now->author);
    EXPECT_EQ("50% it's", now->title);
    // An unknown id gives an empty result rather than defaults.
    EXPECT_FALSE(readNodeProperties(m_cabinet, 9999));
}

TEST_F(TreeOpsTest, MoveToFolder)
{
    const int f = add("f", 0, NodeType::Folder);
    const int a = add("a", f, NodeType::Document);
    const int g = add("g", 0, NodeType::Folder);
    const int c = add("c", g, NodeType::Document);
    // c is already there; a folder is never moved (it could become its own ancestor).
    EXPECT_EQ((std::vector<int>{a, c}), moveNodesToFolder(m_cabinet, {a, 0, -3, c, f}, g));
    EXPECT_EQ(g, scalar("select ParentId from TTree where NodeId=" + std::to_string(a)));
    EXPECT_EQ(g, scalar("select ParentId from TTree where NodeId=" + std::to_string(c)));
    EXPECT_EQ(0, scalar("select ParentId from TTree where NodeId=" + std::to_string(f)));
}

TEST_F(TreeOpsTest, DropsMoveAndReorderInOneStep)
{
    const int f = add("f", 0, NodeType::Folder);
    const int a = add("a", f, NodeType::Document); // Turn 1
    const int b = add("b", f, NodeType::Document); // Turn 2
    const int c = add("c", f, NodeType::Document); // Turn 3
    // As a folder, s sorts ahead of the documents with Turn 0.
    const int s = add("s", f, NodeType::Folder);   // Turn 0
    const int d = add("d", 0, NodeType::Document);
    auto turn = [&](int id) { return scalar("select Turn from TTree where NodeId=" + std::to_string(id)); };
    auto parent = [&](int id) { return scalar("select ParentId from TTree where NodeId=" + std::to_string(id)); };

    // After a sibling: base is its Turn; the following siblings (the dragged
    // one still among them) get base + 3, ...; the node base + 1.
    EXPECT_EQ(MoveResult::Moved, moveNode(m_cabinet, {c, f, DropMarker::None, a, {b, c}}));
    EXPECT_EQ(1, turn(a));
    EXPECT_EQ(2, turn(c));
    EXPECT_EQ(4, turn(b));

    // As first child of its own parent: base 0, every child renumbered, the
    // node first among the nodes of its kind.
    EXPECT_EQ(MoveResult::Moved, moveNode(m_cabinet, {b, f, DropMarker::FirstChild, std::nullopt, {s, a, c, b}}));
    EXPECT_EQ(1, turn(b));
    EXPECT_EQ(4, turn(a));
    EXPECT_EQ(f, parent(b));

    // Into the cabinet item, also after a fixed item (counted as Turn 0).
    EXPECT_EQ(MoveResult::Moved, moveNode(m_cabinet, {a, 0, DropMarker::LastChild, std::nullopt, {}}));
    EXPECT_EQ(0, parent(a));
    EXPECT_EQ(1, turn(a));
    // -7 is not a node and counts as Turn 0, so c gets 1 and the following d gets 0 + 3 = 3.
    EXPECT_EQ(MoveResult::Moved, moveNode(m_cabinet, {c, 0, DropMarker::None, -7, {d}}));
    EXPECT_EQ(0, parent(c));
    EXPECT_EQ(1, turn(c));
    EXPECT_EQ(3, turn(d));

    // Refused targets write nothing.
    const int changes = scalar("select total_changes()");
    struct
    {
        const char* what;
        MoveRequest request;
    } refused[] = {
        {"onto a document", {b, d, DropMarker::LastChild, std::nullopt, {}}},
        {"onto a missing node", {b, 999, DropMarker::LastChild, std::nullopt, {}}},
        {"no place", {b, f, DropMarker::None, std::nullopt, {}}},
        {"a folder into itself", {f, f, DropMarker::FirstChild, std::nullopt, {}}},
        {"a folder into its own branch", {f, s, DropMarker::FirstChild, std::nullopt, {}}},
    };
    for (const auto& r : refused)
        EXPECT_EQ(MoveResult::Refused, moveNode(m_cabinet, r.request)) << r.what;
    EXPECT_EQ(changes, scalar("select total_changes()"));

    // An engine error part-way leaves everything as it was.
    m_cabinet.db().runStatement("create trigger no_turn before update of Turn on TTree when new.Turn = 5 "
                                "begin select raise(ABORT, 'no'); end;");
    // Traced: a, c, d would get 3, 4, 5, and d's update aborts. The checks below show that b's new
    // parent and a's Turn were rolled back with it.
    EXPECT_EQ(MoveResult::Failed, moveNode(m_cabinet, {b, 0, DropMarker::FirstChild, std::nullopt, {a, c, d}}));
    EXPECT_EQ(f, parent(b));
    EXPECT_EQ(1, turn(b));
    EXPECT_EQ(1, turn(a));
}

// Not one-click: the fixed prefix plus the given time. With text, the text wins. Otherwise the
// part of the caption between " [" and "]" is used. When the brackets are out of order or missing,
// the whole caption is used, and with no caption the default applies.
TEST(TemporaryTitle, CaptionRule)
{
    struct
    {
        bool oneClick;
        const char* text;
        std::optional<std::string> caption;
        const char* title;
    } cases[] = {
        {false, "", std::nullopt, "未命名资料--2026-12-14 08:00:00"},
        {true, "given", std::string("ignored"), "given"},
        {true, "", std::string("Editor [Notes] - App"), "Notes"},
        {true, "", std::string("Notes] [x"), "Notes] [x"},
        {true, "", std::string("plain caption"), "plain caption"},
        {true, "", std::nullopt, "未命名资料--2026-12-14 08:00:00"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.title, temporaryTitle(c.oneClick, c.text, c.caption, "2026-12-14 08:00:00")) << c.title;
}
