#pragma once
// Node operations on TTree that the tree panel, the pages and the headless
// server share. No Qt; failures throw CppSQLite3Exception.

#include "store/Cabinet.h"

#include <map>
#include <string>
#include <vector>

namespace morvia {

struct TreeNode
{
    int nodeId = 0;
    std::string title; // as stored (may carry markup)
    int parentId = 0;
    int type = 0;
    int depth = 0; // 0 for children of the cabinet item
};

// The cabinet's nodes depth first, siblings by Type then Turn, folders
// descended; read inside one transaction. A ParentId cycle cannot recur: every
// node is visited once.
std::vector<TreeNode> loadTree(Cabinet& cabinet);

// NodeId -> plain title for every node of the tree, plus 0 -> "资料柜".
std::map<int, std::string> buildTitleMap(const std::vector<TreeNode>& nodes);

// The text of an HTML label with its markup removed and entities decoded.
std::string plainText(const std::string& html);

} // namespace morvia
