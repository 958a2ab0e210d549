/*
 * Keeps a cabinet's nodes in display order with one own tick per node. setTicked and setAll write
 * own ticks, isTicked and tickedItems derive a folder's state from the leaves of its branch, and
 * tickedDocuments and branchDocuments read documents straight off the list. A branch is the run of
 * later nodes deeper than its root, found by branchEnd, so every method relies on the list being
 * depth first.
 */
#include "core/transfer/TickTree.h"

namespace morvia {

TickTree::TickTree(std::vector<TreeNode> nodes)
    : m_nodes(std::move(nodes))
    , m_own(m_nodes.size(), false)
{
    // With a repeated nodeId, emplace keeps the first position, so lookups only ever reach that
    // node.
    for (size_t i = 0; i < m_nodes.size(); ++i)
        m_index.emplace(m_nodes[i].nodeId, i);
}

const TreeNode* TickTree::find(int nodeId) const
{
    auto it = m_index.find(nodeId);
    return it == m_index.end() ? nullptr : &m_nodes[it->second];
}

size_t TickTree::branchEnd(size_t index) const
{
    // Stops at the first later node at the same depth or shallower; a leaf or the last node gives
    // index + 1.
    size_t end = index + 1;
    while (end < m_nodes.size() && m_nodes[end].depth > m_nodes[index].depth)
        ++end;
    return end;
}

void TickTree::setTicked(int nodeId, bool ticked)
{
    auto it = m_index.find(nodeId);
    if (it == m_index.end())
        return;
    const size_t end = branchEnd(it->second);
    for (size_t i = it->second; i < end; ++i)
        m_own[i] = ticked;
}

void TickTree::setAll(bool ticked)
{
    m_own.assign(m_nodes.size(), ticked);
}

std::vector<bool> TickTree::effectiveTicks() const
{
    // Backwards, every branch is complete when its root is reached; per depth
    // we keep whether the children seen so far are all ticked.
    std::vector<bool> effective(m_nodes.size(), false);
    std::vector<char> seen;
    std::vector<char> allTicked;
    // Example: folder F at depth 0 with documents A (ticked) and B (not) at depth 1. Going
    // backwards, B takes its own tick, false, so allTicked[1] becomes false, and A keeps it false.
    // At F, seen[1] is set, so F takes allTicked[1] and is unticked.
    for (size_t i = m_nodes.size(); i-- > 0;) {
        const size_t depth = static_cast<size_t>(m_nodes[i].depth < 0 ? 0 : m_nodes[i].depth);
        if (seen.size() < depth + 2) {
            seen.resize(depth + 2, 0);
            allTicked.resize(depth + 2, 1);
        }
        const bool hasChildren = seen[depth + 1] != 0;
        effective[i] = hasChildren ? allTicked[depth + 1] != 0 : m_own[i];
        // Resetting the slot below gives the next node up, an earlier sibling, a fresh record for
        // its own children.
        seen[depth + 1] = 0;
        allTicked[depth + 1] = 1;
        allTicked[depth] = (seen[depth] ? allTicked[depth] != 0 : true) && effective[i];
        seen[depth] = 1;
    }
    return effective;
}

bool TickTree::isTicked(int nodeId) const
{
    auto it = m_index.find(nodeId);
    if (it == m_index.end())
        return false;
    const size_t end = branchEnd(it->second);
    if (end == it->second + 1)
        return m_own[it->second];
    for (size_t i = it->second + 1; i < end; ++i) {
        // Only leaves are checked: nodes whose next node is not deeper, which includes an empty
        // sub-folder judged by its own tick.
        const bool leaf = i + 1 == m_nodes.size() || m_nodes[i + 1].depth <= m_nodes[i].depth;
        if (leaf && !m_own[i])
            return false;
    }
    return true;
}

std::vector<TreeNode> TickTree::tickedItems() const
{
    const std::vector<bool> effective = effectiveTicks();
    std::vector<TreeNode> out;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (effective[i])
            out.push_back(m_nodes[i]);
    return out;
}

std::vector<TreeNode> TickTree::tickedDocuments() const
{
    std::vector<TreeNode> out;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!isFolderType(m_nodes[i].type) && m_own[i])
            out.push_back(m_nodes[i]);
    return out;
}

std::vector<TreeNode> TickTree::branchDocuments(int nodeId) const
{
    std::vector<TreeNode> out;
    auto it = m_index.find(nodeId);
    if (it == m_index.end())
        return out;
    const size_t end = branchEnd(it->second);
    for (size_t i = it->second; i < end; ++i)
        if (!isFolderType(m_nodes[i].type))
            out.push_back(m_nodes[i]);
    return out;
}

} // namespace morvia
