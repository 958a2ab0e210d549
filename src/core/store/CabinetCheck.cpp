/*
 * Examines an open cabinet and collects its problems without writing anything. It runs three
 * checks in a fixed order, each appending to one shared vector: the engine's integrity report,
 * then pictures against the documents' Link lists, then the tree's parent links. The picture and
 * tree checks quietly skip any table the cabinet lacks. Picture and tree data are each read into
 * memory once, and the checks then compare those copies.
 */
#include "core/store/CabinetCheck.h"

#include "core/store/CppSQLite3Query.h"

#include <map>
#include <set>
#include <unordered_map>

namespace morvia {
namespace {

// True only for exactly 32 hexadecimal digits, in either case; the digests are not checked against
// any stored picture here.
bool isDigest(const std::string& token)
{
    if (token.size() != 32)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// "MD5|MD5|" -> the digests, empty pieces skipped.
std::vector<std::string> splitLinks(const std::string& link)
{
    std::vector<std::string> out;
    size_t start = 0;
    // An empty list yields nothing: bar equals start, so nothing is pushed and start moves past
    // the end. "A||B|" yields A and B.
    while (start <= link.size()) {
        size_t bar = link.find('|', start);
        if (bar == std::string::npos)
            bar = link.size();
        if (bar > start)
            out.push_back(link.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

void checkIntegrity(CppSQLite3DB& db, std::vector<CabinetProblem>& problems)
{
    CppSQLite3Query q = db.runQuery("PRAGMA integrity_check");
    while (!q.atEnd()) {
        const std::string line = q.textOr(0, "");
        // A healthy database returns one row, "ok". Any other row is a message and becomes its own
        // problem.
        if (line != "ok")
            problems.push_back({CabinetProblem::Kind::Integrity, 0, 0, {}, line});
        q.advance();
    }
}

void checkPictures(CppSQLite3DB& db, std::vector<CabinetProblem>& problems)
{
    const bool images = db.hasTable("TImages");
    const bool contents = db.hasTable("TContent");
    // If two rows share an MD5, emplace keeps the first one, which is the lowest ImageId because
    // of the query's order.
    std::map<std::string, int> stored; // MD5 -> ImageId
    if (images) {
        CppSQLite3Query q = db.runQuery("select ImageId, MD5 from TImages order by ImageId");
        while (!q.atEnd()) {
            stored.emplace(q.textOr(1, ""), q.intOr(0, 0));
            q.advance();
        }
    }
    // Holds every well-formed digest found in any Link. Only digests missing from this set are
    // rechecked against the database below.
    std::set<std::string> listed;
    if (contents) {
        CppSQLite3Query q = db.runQuery("select NodeId, Link from TContent order by NodeId");
        while (!q.atEnd()) {
            const int node = q.intOr(0, 0);
            // A Link with any malformed piece is reported once for its node. Its well-formed
            // digests are still checked.
            bool unreadable = false;
            for (const std::string& token : splitLinks(q.textOr(1, ""))) {
                if (!isDigest(token)) {
                    unreadable = true;
                    continue;
                }
                listed.insert(token);
                if (!stored.count(token))
                    problems.push_back({CabinetProblem::Kind::MissingPicture, node, 0, token, {}});
            }
            if (unreadable)
                problems.push_back({CabinetProblem::Kind::UnreadableLinks, node, 0, {}, {}});
            q.advance();
        }
    }
    for (const auto& [digest, imageId] : stored) {
        if (listed.count(digest))
            continue;
        // The rule that deletes pictures: a picture stays while any Link
        // holds its digest, whatever else the list holds.
        if (contents
            && db.runScalar("select count(*) from TContent where gbk_contains(Link, ?)", {SqlValue::raw(digest)}) > 0)
            continue;
        // Reached only when neither the parsed lists nor gbk_contains find the digest in any Link.
        problems.push_back({CabinetProblem::Kind::UnlistedPicture, imageId, 0, digest, {}});
    }
}

void checkTree(CppSQLite3DB& db, std::vector<CabinetProblem>& problems)
{
    if (!db.hasTable("TTree"))
        return;
    struct Node
    {
        int parent;
        int type;
        std::string title;
    };
    std::unordered_map<int, Node> nodes;
    std::vector<int> order;
    {
        CppSQLite3Query q = db.runQuery("select NodeId, ParentId, Type, Title from TTree order by NodeId");
        while (!q.atEnd()) {
            const int id = q.intOr(0, 0);
            nodes[id] = Node{q.intOr(1, 0), q.intOr(2, 0), q.stringOr(3)};
            order.push_back(id);
            q.advance();
        }
    }
    // A ParentId of 0 or -1 marks a top-level node.
    auto isTop = [](int parent) { return parent == 0 || parent == -1; };
    for (int id : order) {
        const Node& n = nodes[id];
        if (isTop(n.parent))
            continue;
        auto parent = nodes.find(n.parent);
        if (parent == nodes.end())
            problems.push_back({CabinetProblem::Kind::MissingParent, id, n.parent, {}, n.title});
        else if (!isFolderType(parent->second.type))
            problems.push_back({CabinetProblem::Kind::ParentNotFolder, id, n.parent, {}, n.title});
    }
    // Each walk up stops at the top, at a missing parent, at a node an earlier
    // walk finished, or at a node of its own path: a cycle.
    enum : char { Unseen, OnPath, Done };
    std::unordered_map<int, char> state;
    std::set<int> onCycle;
    for (int start : order) {
        std::vector<int> path;
        int current = start;
        // Looking up an absent node in state inserts it as Unseen. A walk stops at a parent with
        // no TTree row because count fails.
        while (nodes.count(current) && state[current] == Unseen) {
            state[current] = OnPath;
            path.push_back(current);
            const int parent = nodes[current].parent;
            if (isTop(parent))
                break;
            current = parent;
        }
        // A cycle exists only if the walk stopped on a node of its own path. The isTop test
        // excludes the node where the walk broke off at the top. For path 3→5→7→5, only 5 and 7
        // are marked.
        if (nodes.count(current) && state[current] == OnPath && !isTop(nodes[current].parent)) {
            bool in = false;
            for (int id : path) {
                in = in || id == current;
                if (in)
                    onCycle.insert(id);
            }
        }
        // Done nodes end every later walk, so each node is walked at most once.
        for (int id : path)
            state[id] = Done;
    }
    // The set reports each node on a cycle once, in NodeId order.
    for (int id : onCycle)
        problems.push_back({CabinetProblem::Kind::ParentCycle, id, nodes[id].parent, {}, nodes[id].title});
}

} // namespace

std::vector<CabinetProblem> checkCabinet(Cabinet& cabinet)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    std::vector<CabinetProblem> problems;
    checkIntegrity(db, problems);
    checkPictures(db, problems);
    checkTree(db, problems);
    return problems;
}

} // namespace morvia
