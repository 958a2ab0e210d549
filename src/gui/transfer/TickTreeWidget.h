#pragma once
// The tick tree of the export and import dialogs: a cabinet's folders and
// documents with tick boxes. Folders tick and untick their whole branch and
// show ticked only while all of it is (Qt's automatic tri-state); the core's
// TickTree says what that means for the copy.

#include "core/transfer/TickTree.h"

#include <QTreeWidget>

#include <functional>
#include <vector>

namespace morvia {

class TickTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    enum Role { NodeIdRole = Qt::UserRole };

    explicit TickTreeWidget(QWidget* parent = nullptr);

    // Shows the nodes (depth first, as loadTree gives them), all unticked;
    // `icon` gives the tree panel's picture for a node type.
    void load(std::vector<TreeNode> nodes, const std::function<QIcon(int type)>& icon);
    bool empty() const { return m_nodes.empty(); }
    const std::vector<TreeNode>& nodes() const { return m_nodes; }

    // The ticks as they are now.
    TickTree ticks() const;
    // The node of the current item, or nullptr.
    const TreeNode* currentNode() const;
    QTreeWidgetItem* itemOf(int nodeId) const;

private:
    std::vector<TreeNode> m_nodes;
    std::vector<QTreeWidgetItem*> m_items; // parallel to m_nodes
};

} // namespace morvia
