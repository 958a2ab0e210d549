/*
 * Reads the folder tree into a flat list in pre-order and turns titles into plain text for a title
 * map.
 */
#include "tree/TreeOps.h"

#include "store/Transaction.h"
#include "text/Encoding.h"

#include <functional>
#include <set>

namespace morvia {

std::vector<TreeNode> loadTree(Cabinet& cabinet)
{
    // The cabinet stays locked for the whole read, and the transaction gives every query one view
    // of TTree.
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    std::vector<TreeNode> out;
    std::set<int> seen;
    db.runStatement("begin transaction;");
    try {
        std::function<void(int, int)> load = [&](int parent, int depth) {
            std::vector<TreeNode> children;
            {
                CppSQLite3Query q = parent == 0
                    ? db.runQuery("select NodeId, Title, ParentId, Type from TTree where ParentId=0 order by Type, Turn;")
                    : db.runQuery("select NodeId, Title, ParentId, Type from TTree where parentid=" + std::to_string(parent)
                                  + " order by type, turn;");
                while (!q.atEnd()) {
                    TreeNode n;
                    n.nodeId = q.intOr(0, 0);
                    n.title = q.stringOr(1);
                    n.parentId = q.intOr(2, 0);
                    n.type = q.intOr(3, 0);
                    n.depth = depth;
                    children.push_back(std::move(n));
                    q.advance();
                }
            }
            for (auto& n : children) {
                // A node id met again is skipped, so each id is listed once and a folder is
                // entered at most once.
                if (!seen.insert(n.nodeId).second)
                    continue;
                const int id = n.nodeId;
                // Only type 2 nodes are descended into; each child sits right after its parent,
                // one level deeper.
                const bool folder = n.type == 2;
                out.push_back(std::move(n));
                if (folder)
                    load(id, depth + 1);
            }
        };
        load(0, 0);
        db.runStatement("commit transaction;");
    } catch (...) {
        try {
            // A failing rollback is swallowed so the first exception is the one rethrown.
            db.runStatement("rollback transaction;");
        } catch (...) {
        }
        throw;
    }
    return out;
}

std::map<int, std::string> buildTitleMap(const std::vector<TreeNode>& nodes)
{
    std::map<int, std::string> map;
    // Id 0, the root that is no TTree row, gets a fixed title.
    map[0] = "资料柜";
    for (const auto& n : nodes)
        map[n.nodeId] = plainText(n.title);
    return map;
}

std::string plainText(const std::string& html)
{
    std::string text;
    text.reserve(html.size());
    bool inTag = false;
    for (char c : html) {
        if (inTag) {
            if (c == '>')
                inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else {
            text.push_back(c);
        }
    }
    text = fromCharRefs(text);
    static const std::pair<const char*, const char*> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        text = replaceAll(text, from, to);
    return text;
}

} // namespace morvia
