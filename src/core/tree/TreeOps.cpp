/*
 * Reads TTree into a depth-first list of nodes and carries out the structural edits on it: delete,
 * rename, move, reorder and property writes. It also builds the question and title texts shown
 * around those edits. loadTree reads every row once, orders siblings in memory and walks them with
 * an explicit stack; the Cabinet overload only adds the cabinet lock around that walk. Every
 * function that touches the cabinet takes its lock itself, and the multi-statement edits commit
 * their Transaction only after their last statement. readNodeProperties supplies quotedTitle and
 * deleteNodeQuestion, and its result is the `before` that writeNodeProperties compares against.
 */
#include "core/tree/TreeOps.h"
#include "core/text/Escape.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/CppSQLite3Query.h"
#include "core/store/PictureLinks.h"
#include "core/store/Transaction.h"
#include "core/text/Encoding.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

namespace morvia {

std::vector<TreeNode> loadTree(CppSQLite3DB& db, SiblingOrder order)
{
    // One TTree row as read; title stays empty unless the Title column actually holds text.
    struct Row
    {
        int nodeId;
        int parentId;
        int type;
        int turn;
        std::string title; // UTF-8
    };
    std::vector<Row> rows;
    {
        // One pass over the table (a query per folder would seek once per
        // folder and again per row); the order is made here. The file may
        // come from elsewhere: values of the wrong type read as 0 or "".
        Transaction t(db, Transaction::Kind::Read);
        CppSQLite3Query q = db.runQuery("select NodeId, Title, ParentId, Type, Turn from TTree order by NodeId", {});
        while (!q.atEnd()) {
            // A ParentId that is not an integer reads as 0, so such a row is listed at the top
            // level, under the cabinet item.
            Row r{q.strictInt(0), q.strictInt(2), q.strictInt(3), q.strictInt(4), std::string()};
            // Rows with a NodeId of 0 or below are dropped here, so they never appear in the
            // output; nodes listing them as parent are never reached.
            if (r.nodeId > 0) {
                // Converted straight from the engine's buffer.
                if (q.columnType(1) == SQLITE_TEXT)
                    r.title = q.stringOr(1);
                rows.push_back(std::move(r));
            }
            q.advance();
        }
        // The statement is finished before the commit, so no query is still stepping when the read
        // transaction ends.
        q.release();
        t.commit();
    }
    // Siblings by Type (when asked), then Turn; equal keys keep NodeId order,
    // as the folder pages list them.
    std::vector<size_t> sorted(rows.size());
    // sorted starts as the identity order of rows, which is NodeId order, so stable_sort leaves
    // equal keys in NodeId order.
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    // Example: under parent 5, a document with Turn 1 and a folder with Turn 3. TypeThenTurn puts
    // the folder (Type 2) first because its type is lower; TurnOnly puts the document first.
    std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        const Row& x = rows[a];
        const Row& y = rows[b];
        if (x.parentId != y.parentId)
            return x.parentId < y.parentId;
        if (order == SiblingOrder::TypeThenTurn && x.type != y.type)
            return x.type < y.type;
        return x.turn < y.turn;
    });
    // Children of each parent: a run of `sorted`.
    std::unordered_map<int, std::pair<size_t, size_t>> children;
    // ParentId is the first sort key, so each parent's children form one contiguous run [i, j) of
    // sorted. Example: parents 0, 0, 7 give 0 -> [0, 2) and 7 -> [2, 3).
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        const int parent = rows[sorted[i]].parentId;
        while (j < sorted.size() && rows[sorted[j]].parentId == parent)
            ++j;
        children.emplace(parent, std::make_pair(i, j));
        i = j;
    }
    std::vector<TreeNode> out;
    out.reserve(rows.size());
    // Rows come in NodeId order, so rows of one NodeId (a file made
    // elsewhere may repeat one) are neighbours: each row is marked visited
    // under the first row of its NodeId.
    std::vector<size_t> firstOfId(rows.size());
    // Example: NodeIds 3, 3, 4 give firstOfId 0, 0, 2, so both rows of NodeId 3 share one seen
    // flag.
    for (size_t i = 0; i < rows.size(); ++i)
        firstOfId[i] = i > 0 && rows[i].nodeId == rows[i - 1].nodeId ? firstOfId[i - 1] : i;
    std::vector<char> seen(rows.size(), 0);
    // Depth first without recursion: a deep chain of folders cannot exhaust
    // the stack, and every node is visited once, so a ParentId cycle cannot
    // recur.
    struct Frame
    {
        size_t next;
        size_t end;
    };
    std::vector<Frame> stack;
    // The walk starts only from the children of 0. Rows whose ParentId chain never leads to 0,
    // such as orphans or a closed cycle, are never emitted.
    if (auto top = children.find(0); top != children.end())
        stack.push_back({top->second.first, top->second.second});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            continue;
        }
        const size_t index = sorted[f.next++];
        Row& row = rows[index];
        // A NodeId already emitted through another of its rows is skipped, and that row's children
        // are not pushed again.
        if (seen[firstOfId[index]])
            continue;
        seen[firstOfId[index]] = 1;
        TreeNode n;
        n.nodeId = row.nodeId;
        n.title = std::move(row.title);
        n.parentId = row.parentId;
        n.type = row.type;
        // The top-level frame makes the children of 0 depth 0; each folder frame pushed above it
        // adds one level.
        n.depth = static_cast<int>(stack.size()) - 1;
        out.push_back(std::move(n));
        // Only folder types have their children pushed, so rows that list a document as their
        // parent stay out of the output.
        if (isFolderType(row.type)) {
            // may move the stack: f is not used after this
            if (auto kids = children.find(row.nodeId); kids != children.end())
                stack.push_back({kids->second.first, kids->second.second});
        }
    }
    return out;
}

std::vector<TreeNode> loadTree(Cabinet& cabinet, SiblingOrder order)
{
    std::lock_guard guard(cabinet.lock());
    return loadTree(cabinet.db(), order);
}

// Key 0 is set first. Only a node with NodeId 0 could overwrite it, and loadTree drops such nodes;
// each other NodeId appears once because loadTree emits each NodeId once.
std::map<int, std::string> buildTitleMap(const std::vector<TreeNode>& nodes)
{
    std::map<int, std::string> map;
    map[0] = "资料柜";
    for (const auto& n : nodes)
        map[n.nodeId] = plainText(n.title);
    return map;
}

std::string plainText(const std::string& html)
{
    return htmlToText(html);
}

// 0 never reaches the database. An engine error and a missing node both give an empty string, so
// callers building a question or notice get text instead of an exception. Titles are cut by
// shortenText to 40.
std::string quotedTitle(Cabinet& cabinet, int nodeId)
{
    if (nodeId == 0)
        return "资料柜";
    try {
        if (std::optional<NodeProperties> p = readNodeProperties(cabinet, nodeId))
            return shortenText(plainText(p->title), 40);
    } catch (const CppSQLite3Exception&) {
    }
    return std::string();
}

// Read errors are swallowed so the question can still be asked. A failed read and a missing node
// both get the generic question; folder types get the folder wording and every other type the
// document wording.
std::string deleteNodeQuestion(Cabinet& cabinet, int nodeId)
{
    std::optional<NodeProperties> p;
    try {
        p = readNodeProperties(cabinet, nodeId);
    } catch (const CppSQLite3Exception&) {
    }
    if (!p)
        return "确认删除吗？";
    return std::string(isFolderType(p->type) ? "确认删除目录“" : "确认删除资料“") + shortenText(plainText(p->title), 40)
           + "”吗？";
}

// The document count is used as given and is not read here. A missing folder quotes as an empty
// title.
std::string clearFolderQuestion(Cabinet& cabinet, int folderId, size_t documents)
{
    return "确认清空目录“" + quotedTitle(cabinet, folderId) + "”吗？其中的 " + std::to_string(documents)
           + " 篇资料将被删除。";
}

DeleteResult deleteNode(Cabinet& cabinet, int nodeId, const NoticeSink& notice)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    const std::string id = std::to_string(nodeId);
    try {
        // This check runs before the transaction and makes deletion non-recursive: any row naming
        // this node as its parent, folder or document, blocks the delete.
        if (db.runScalar("select count(*) from TTree where ParentId=" + id + ";") >= 1) {
            notice("目录下面还有资料，请先清空目录再删除！");
            return DeleteResult::HasChildren;
        }
        Transaction t(db);
        std::string link;
        {
            // Link holds the picture digests this document lists; the query's scope closes before
            // the writes below.
            CppSQLite3Query q = db.runQuery("select Link from TContent where NodeId=" + id + ";");
            link = q.textOr(0, "");
        }
        // Pictures only this document lists go with it.
        if (const auto digests = linkDigests(link)) {
            deleteUnlistedPictures(db, *digests, nodeId);
        } else {
            notice("新版本对图片管理方式做了调整，您要删除的资料中图片记录的信息无效，改资料下的图片没有被删掉！");
        }
        // The picture cleanup and the three deletes commit together. A throw at any step returns
        // Failed and gives the error notice instead.
        db.runStatement("delete from TTree where NodeId=" + id + ";");
        db.runStatement("delete from TContent where NodeId=" + id + ";");
        db.runStatement("delete from TAttachment where NodeId=" + id + ";");
        t.commit();
    } catch (const CppSQLite3Exception&) {
        notice("删除资料过程中发生了错误，该资料数据没有做任何修改！");
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

std::vector<int> folderDocuments(Cabinet& cabinet, int folderId)
{
    std::lock_guard guard(cabinet.lock());
    std::vector<int> ids;
    // Lists direct children of Type Document only; subfolders and anything inside them are not
    // included.
    CppSQLite3Query q = cabinet.db().runQuery("select NodeId from TTree where ParentId=" + std::to_string(folderId)
                                              + " and Type=" + typeSql(NodeType::Document) + ";");
    while (!q.atEnd()) {
        ids.push_back(q.intOr(0, 0));
        q.advance();
    }
    return ids;
}

bool renameNode(Cabinet& cabinet, int nodeId, const std::string& title)
{
    // Checked before the lock, so an empty title writes nothing. The title is bound, so any text
    // is stored as given. A NodeId with no row updates nothing and still returns true.
    if (title.empty())
        return false;
    std::lock_guard guard(cabinet.lock());
    cabinet.db().runStatement("update TTree set Title=? where NodeId=?", {SqlValue::text(title), SqlValue(nodeId)});
    return true;
}

MoveResult moveNode(Cabinet& cabinet, const MoveRequest& request)
{
    // This guard guarantees afterId holds a value wherever it is dereferenced below when there is
    // no marker.
    if (request.marker == DropMarker::None && !request.afterId)
        return MoveResult::Refused;
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    const std::string node = std::to_string(request.nodeId);
    const std::string parent = std::to_string(request.newParentId);
    // The new parent must be the cabinet itself or a folder that is neither
    // the node nor below it: a folder moved into its own branch would form a
    // ParentId cycle that no tree reaches any more.
    if (request.newParentId != 0) {
        if (db.runScalar("select count(*) from TTree where Type=" + typeSql(NodeType::Folder) + " and NodeId=" + parent
                         + ";")
            == 0)
            return MoveResult::Refused;
        std::set<int> seen;
        // Walks ParentId links up from the new parent. `seen` ends the walk if the stored chain
        // already cycles, and a missing row ends it. Example: moving folder 4 into folder 9, whose
        // parent is 4, reaches 4 and is refused.
        for (int up = request.newParentId; up != 0 && seen.insert(up).second;) {
            if (up == request.nodeId)
                return MoveResult::Refused;
            CppSQLite3Query q = db.runQuery("select ParentId from TTree where NodeId=" + std::to_string(up) + ";");
            if (q.atEnd())
                break;
            up = q.intOr(0, 0);
        }
    }
    // base stays 0 with a marker, and also for an afterId below 0, which is a fixed item.
    int base = 0;
    if (request.marker == DropMarker::None && *request.afterId >= 0) {
        CppSQLite3Query q =
            db.runQuery("select Turn from TTree where NodeId=" + std::to_string(*request.afterId) + ";");
        base = q.intOr(0, 0);
    }
    try {
        Transaction t(db);
        db.runStatement("update TTree set ParentId=" + parent + " where NodeId=" + node + ";");
        // Example: after a sibling with Turn 10, the listed siblings get 13, 14, … and the node
        // gets 11, so it sorts directly after that sibling. With a marker, the node gets 1 and the
        // siblings start at 3. The node's own Turn is written last, so base + 1 holds even if its
        // id is listed among siblings.
        int turn = base + 3; // base + 2 stays free
        for (int id : request.siblings)
            if (id >= 0)
                db.runStatement("update TTree set Turn=" + std::to_string(turn++)
                                + " where NodeId=" + std::to_string(id) + ";");
        db.runStatement("update TTree set Turn=" + std::to_string(base + 1) + " where NodeId=" + node + ";");
        t.commit();
    } catch (const CppSQLite3Exception&) {
        return MoveResult::Failed;
    }
    return MoveResult::Moved;
}

// Ids of 0 or below and non-documents are skipped without notice. All updates commit together at
// the end; a throw leaves the transaction uncommitted.
std::vector<int> moveNodesToFolder(Cabinet& cabinet, const std::vector<int>& nodeIds, int folderId)
{
    std::lock_guard guard(cabinet.lock());
    Transaction t(cabinet.db());
    std::vector<int> handled;
    const std::string folder = std::to_string(folderId);
    for (int id : nodeIds) {
        if (id <= 0)
            continue;
        // Documents only: a folder pasted into its own branch would become its
        // own ancestor and vanish from the tree.
        const std::string node = std::to_string(id);
        if (cabinet.db().runScalar("select count(*) from TTree where Type=" + typeSql(NodeType::Document)
                                   + " and NodeId=" + node + ";")
            == 0)
            continue;
        // The ParentId<> condition makes a paste into the document's current folder match no row,
        // yet the id still counts as handled.
        cabinet.db().runStatement("update TTree set ParentId=" + folder + " where NodeId=" + node + " and ParentId<>"
                                  + folder + ";");
        handled.push_back(id);
    }
    t.commit();
    return handled;
}

// Returns nullopt when no row has this NodeId; intOr gives 0 for integer columns holding other
// values.
std::optional<NodeProperties> readNodeProperties(Cabinet& cabinet, int nodeId)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q =
        cabinet.db().runQuery("select Title, Author, Keyword, FileType, Template, Type from TTree where NodeId="
                              + std::to_string(nodeId) + ";");
    if (q.atEnd())
        return std::nullopt;
    NodeProperties p;
    p.title = q.stringOr(0);
    p.author = q.stringOr(1);
    p.keyword = q.stringOr(2);
    p.fileType = q.intOr(3, 0);
    p.templateId = q.intOr(4, 0);
    p.type = q.intOr(5, 0);
    return p;
}

// Only changed columns are bound, and Type is never written. The comparison runs before the lock
// is taken. Example: with only title and fileType changed, the statement is "update TTree set
// Title=?, FileType=? where NodeId=?" with three values, nodeId last.
bool writeNodeProperties(Cabinet& cabinet, int nodeId, const NodeProperties& before, const NodeProperties& after)
{
    std::string sets;
    std::vector<SqlValue> values;
    auto add = [&](const char* column, SqlValue v) {
        if (!sets.empty())
            sets += ", ";
        sets += column;
        sets += "=?";
        values.push_back(std::move(v));
    };
    if (after.author != before.author)
        add("Author", SqlValue::text(after.author));
    if (after.keyword != before.keyword)
        add("Keyword", SqlValue::text(after.keyword));
    if (after.title != before.title)
        add("Title", SqlValue::text(after.title));
    if (after.fileType != before.fileType)
        add("FileType", SqlValue(after.fileType));
    if (after.templateId != before.templateId)
        add("Template", SqlValue(after.templateId));
    if (values.empty())
        return false;
    // nodeId is appended last to match the final placeholder after the SET list.
    values.emplace_back(nodeId);
    std::lock_guard guard(cabinet.lock());
    cabinet.db().runStatement("update TTree set " + sets + " where NodeId=?", values);
    return true;
}

// Example: "Page [Notes] - Viewer" gives "Notes", and "[]" gives "". A "]" before the first "["
// returns the caption whole, as does a missing "]".
std::string captionTitle(const std::string& caption)
{
    const size_t open = caption.find('[');
    if (open == std::string::npos)
        return caption;
    const size_t close = caption.find(']', open + 1);
    if (close == std::string::npos || caption.find(']') < open)
        return caption;
    return caption.substr(open + 1, close - open - 1);
}

// Checked in order: not one-click gives the fallback; non-empty one-click text wins; otherwise the
// foreground caption goes through captionTitle; no caption gives the fallback. An empty caption
// yields an empty title.
std::string temporaryTitle(bool oneClick, const std::string& oneClickText,
                           const std::optional<std::string>& foregroundCaption, const std::string& now)
{
    const std::string fallback = "未命名资料--" + now;
    if (!oneClick)
        return fallback;
    if (!oneClickText.empty())
        return oneClickText;
    if (!foregroundCaption)
        return fallback;
    return captionTitle(*foregroundCaption);
}

} // namespace morvia
