#pragma once
// The tick tree of the export and import dialogs: a cabinet's nodes in display
// order with a tick per node. Ticking a folder ticks its whole branch; a
// folder counts as ticked only while every node of its branch is (an empty
// folder by its own tick), as a tri-state tree control shows it.
//
// A plain value: build it on the thread that shows the tree, hand copies of
// its results to a worker. No locks, no exceptions.

#include "core/tree/TreeOps.h"

#include <unordered_map>
#include <vector>

namespace morvia {

class TickTree
{
public:
    TickTree() = default;
    // nodes: depth first, each child one level below its parent (loadTree).
    explicit TickTree(std::vector<TreeNode> nodes);

    const std::vector<TreeNode>& nodes() const { return m_nodes; }
    bool empty() const { return m_nodes.empty(); }
    bool contains(int nodeId) const { return m_index.count(nodeId) != 0; }
    const TreeNode* find(int nodeId) const;

    // Ticks or unticks a node with its whole branch; unknown ids are ignored.
    void setTicked(int nodeId, bool ticked);
    void setAll(bool ticked);
    bool isTicked(int nodeId) const;

    // Every ticked node in display order, a folder before its branch (export).
    std::vector<TreeNode> tickedItems() const;
    // Every ticked node that is not a folder, in display order (the import
    // list's ">>>>"): documents of ticked sub-folders included.
    std::vector<TreeNode> tickedDocuments() const;
    // The nodes of a branch that are not folders, in display order; the node
    // itself when it is not a folder.
    std::vector<TreeNode> branchDocuments(int nodeId) const;

private:
    size_t branchEnd(size_t index) const;
    std::vector<bool> effectiveTicks() const;

    std::vector<TreeNode> m_nodes;
    std::vector<bool> m_own;
    std::unordered_map<int, size_t> m_index;
};

} // namespace morvia
