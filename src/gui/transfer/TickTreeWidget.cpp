#include "gui/transfer/TickTreeWidget.h"

#include <algorithm>

namespace morvia {

namespace {
// Qt's items nest by recursion; a file from elsewhere may chain folders a
// hundred thousand deep. Deeper nodes are shown at this level.
constexpr int kMaxShownDepth = 100;
} // namespace

TickTreeWidget::TickTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TickTreeWidget::load(std::vector<TreeNode> nodes, const std::function<QIcon(int type)>& icon)
{
    clear();
    m_items.clear();
    m_nodes = std::move(nodes);
    // Depth first: a node's parent is the last item seen one level up.
    std::vector<QTreeWidgetItem*> parents;
    for (const TreeNode& n : m_nodes) {
        parents.resize(static_cast<size_t>(std::clamp(n.depth, 0, kMaxShownDepth)));
        auto* item = new QTreeWidgetItem;
        // Stored titles may carry markup: the tick tree shows their text.
        item->setText(0, QString::fromStdString(plainText(n.title)));
        item->setData(0, NodeIdRole, n.nodeId);
        if (icon)
            item->setIcon(0, icon(n.type));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        if (isFolderType(n.type))
            flags |= Qt::ItemIsAutoTristate;
        item->setFlags(flags);
        item->setCheckState(0, Qt::Unchecked);
        if (parents.empty())
            addTopLevelItem(item);
        else
            parents.back()->addChild(item);
        parents.push_back(item);
        m_items.push_back(item);
    }
}

TickTree TickTreeWidget::ticks() const
{
    TickTree tree(m_nodes);
    // Leaves carry the ticks; a folder's state follows from its branch.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->childCount() == 0)
            tree.setTicked(m_nodes[i].nodeId, m_items[i]->checkState(0) == Qt::Checked);
    return tree;
}

const TreeNode* TickTreeWidget::currentNode() const
{
    QTreeWidgetItem* current = currentItem();
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == current)
            return &m_nodes[i];
    return nullptr;
}

QTreeWidgetItem* TickTreeWidget::itemOf(int nodeId) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_nodes[i].nodeId == nodeId)
            return m_items[i];
    return nullptr;
}

} // namespace morvia
