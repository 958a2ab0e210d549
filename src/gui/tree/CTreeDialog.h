#pragma once
// The side pane's folder tree: fixed items, then the open cabinet's folders
// and documents with HTML labels. Every structural change the user makes by
// hand goes through here (new, rename, delete, clear, move, reorder), so that
// the tree and the cabinet never disagree.

#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QMenu;

namespace morvia {

class CDosselaView;
class CMainFrame;
class CTreeDialog;

// The tree control: HTML labels, and drops that the panel may refuse.
class CTreeControl : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CTreeControl(CTreeDialog* panel, QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CTreeDialog* m_panel;
};

class CTreeDialog : public QWidget
{
    Q_OBJECT

public:
    enum Role { ValueRole = Qt::UserRole, ImageRole, LabelRole };
    enum class DropMarker { None, FirstChild, LastChild };

    explicit CTreeDialog(CMainFrame* frame, QWidget* parent = nullptr);

    CTreeControl* tree() const { return m_tree; }
    QTreeWidgetItem* cabinetItem() const { return m_cabinetItem; }

    // Algorithm 1: the fixed items, then the cabinet's nodes.
    void loadTree();
    // The first item with that value, in display order after the first
    // top-level item, wrapping to the top.
    QTreeWidgetItem* findItem(int nodeId) const;
    static int itemValue(const QTreeWidgetItem* item);
    static int itemImage(const QTreeWidgetItem* item);
    static bool isFolderItem(const QTreeWidgetItem* item);
    static bool isDocumentItem(const QTreeWidgetItem* item);

    // Activation by a click.
    void activate(QTreeWidgetItem* item);

    // Operations (the messages of the panel); notify: the view to reload.
    bool newNode(QTreeWidgetItem* place, int type, bool temporary);
    bool newNodeAt(int placeId, int type, CDosselaView* notify);
    bool newTemporaryDocument();
    bool deleteNode(int nodeId, CDosselaView* notify);
    bool clearFolder(int nodeId, CDosselaView* notify);
    bool nodeProperties(int nodeId, CDosselaView* notify);
    void importInto(int nodeId);
    void moveNodeItem(int nodeId, int newParentId);
    void revealNode(int nodeId, bool expand);
    void collapseAll();
    void expandAll();

    // A drop reported by the control; returns whether it is accepted.
    bool onDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* newParent, QTreeWidgetItem* after, DropMarker marker);
    // The end of an in-place rename; returns whether the new label was taken.
    bool finishRename(QTreeWidgetItem* item, const QString& label);

    // Test hooks: answer questions and fill dialogs without showing them.
    std::function<bool(const QString& question)> askYesNo;
    std::function<bool(class CAddFileDlg& dialog)> runDialog;

signals:
    void treeLoaded();

private:
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& label, int image, int value, int index = -1);
    void insertFixedItems();
    void showContextMenu(const QPoint& at);
    bool confirm(const QString& question);
    bool execDialog(CAddFileDlg& dialog);
    void storeTitle(int nodeId, const QString& label);
    QIcon iconFor(int image) const;

    CMainFrame* m_frame;
    CTreeControl* m_tree;
    QTreeWidgetItem* m_cabinetItem = nullptr;
    QVector<QPixmap> m_images;
    bool m_renaming = false;
};

} // namespace morvia
