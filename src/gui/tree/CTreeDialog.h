#pragma once
// The side pane's folder tree: fixed items, then the open cabinet's folders
// and documents with HTML labels. Every structural change the user makes by
// hand goes through here (new, rename, delete, clear, move, reorder), so that
// the tree and the cabinet never disagree.

#include "core/tree/TreeOps.h"

#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <unordered_map>
#include <vector>

class QMenu;

namespace morvia {

class CTreeDialog;
class Workspace;

// The tree control: HTML labels, and drops that the panel may refuse.
class CTreeControl : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CTreeControl(CTreeDialog* panel, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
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
    enum Role { ValueRole = Qt::UserRole, ImageRole, LabelRole, UrlRole };
    using DropMarker = morvia::DropMarker;

    explicit CTreeDialog(Workspace& workspace, QWidget* parent = nullptr);

    CTreeControl* tree() const { return m_tree; }
    QTreeWidgetItem* cabinetItem() const { return m_cabinetItem; }

    // The fixed items, then the cabinet's folders; the other nodes of a
    // folder become items when the folder is first expanded or one of them is
    // looked for (findItem), so a large cabinet shows at once.
    void loadTree();
    // The first item with that value, in display order after the first
    // top-level item, wrapping to the top (a node not made yet is made).
    QTreeWidgetItem* findItem(int nodeId);
    // Makes the items still pending under a folder item (or the cabinet item).
    void populate(QTreeWidgetItem* folder);
    static int itemValue(const QTreeWidgetItem* item);
    static int itemImage(const QTreeWidgetItem* item);
    static bool isFolderItem(const QTreeWidgetItem* item);
    static bool isDocumentItem(const QTreeWidgetItem* item);

    // Activation by a click.
    void activate(QTreeWidgetItem* item);

    // Operations (the messages of the panel). Each returns whether it did
    // something; the caller decides whom to notify.
    // A new folder (type 2) or document (type 4) at the place's item, through
    // the new-item dialog; `temporaryTitle` skips the dialog.
    // `pasteClipboard`: the new document's editor is filled from the clipboard.
    bool newNode(QTreeWidgetItem* place, NodeType type, const QString& temporaryTitle = QString(),
                 bool pasteClipboard = false);
    bool newNodeAt(int placeId, NodeType type);
    // A temporary document in the folder (or the folder of the document) given.
    bool newTemporaryDocument(int folderId, const QString& title, bool pasteClipboard = false);
    bool deleteNode(int nodeId);
    bool clearFolder(int nodeId);
    bool nodeProperties(int nodeId);
    void moveNodeItem(int nodeId, int newParentId);
    void revealNode(int nodeId, bool expand);
    void collapseAll();
    void expandAll();

    // A drop reported by the control; returns whether it is accepted.
    bool onDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* newParent, QTreeWidgetItem* after, DropMarker marker);
    // The context menu's delete: asks, naming the node, then deletes it.
    bool deleteWithQuestion(QTreeWidgetItem* item);
    // The end of an in-place rename; returns whether the new label was taken.
    bool finishRename(QTreeWidgetItem* item, const QString& label);
    // Documents an import committed: each the last child of its folder's
    // item, the last one selected, their titles stored; then documentsImported.
    void addImportedDocuments(int folderId, const QList<QPair<int, QString>>& documents);
    // The folder's item under the cabinet item (the cabinet item for 0).
    QTreeWidgetItem* findFolderItem(int folderId) const;
    // The panel's picture for an item image (node type), with its selected form.
    QIcon iconFor(int image) const;

    // Test hooks: answer questions and fill dialogs without showing them.
    std::function<bool(const QString& question)> askYesNo;
    // Asked after the question before a folder is deleted or emptied (the
    // window makes a copy of the cabinet); false stops the deletion.
    std::function<bool()> beforeLosingMuch;
    std::function<bool(class CAddFileDlg& dialog)> runDialog;

signals:
    void treeLoaded();
    void noticeRequested(const QString& text);
    // A click (or a new node) asks for a page.
    void folderPageRequested(int folderId, const QString& title);
    void nodePageRequested(int nodeId, bool editMode, bool pasteClipboard = false);
    // A fixed item: its item value (-4 start page, -7 feeds, -10 calendar,
    // -1 help, -5 update, -2 web site).
    void fixedItemActivated(int value);
    void webPageRequested(const QString& url, const QString& title);
    void openCabinetRequested();
    // The context menu's "新建临时资料": the command layer makes the title.
    void temporaryDocumentRequested();
    void importRequested(int folderId);
    // The cabinet changed under these nodes.
    void folderChanged(int folderId);
    void nodeRenamed(int nodeId, const QString& title);
    void nodeDeleted(int nodeId);
    // A folder or document was made (the calendar lists it).
    void nodeCreated(int nodeId, const QString& title, int parentId);
    // An import added documents (with the times of their source).
    void documentsImported();

private:
    QTreeWidgetItem* makeItem(const QString& label, int image, int value) const;
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& label, int image, int value, int index = -1);
    void populateAll();
    void insertFixedItems();
    void showContextMenu(const QPoint& at);
    bool confirm(const QString& question);
    bool execDialog(CAddFileDlg& dialog);
    void storeTitle(int nodeId, const QString& label);
    bool cabinetOpen() const;
    void notice(const QString& text) { emit noticeRequested(text); }
    int parentValue(const QTreeWidgetItem* item) const;

    Workspace& m_workspace;
    CTreeControl* m_tree;
    QTreeWidgetItem* m_cabinetItem = nullptr;
    QVector<QPixmap> m_images;
    bool m_renaming = false;

    // Nodes not made into items yet, under their folder's item, with their
    // place among its children when the tree was loaded.
    struct PendingNode
    {
        int place;
        TreeNode node;
    };
    std::unordered_map<QTreeWidgetItem*, std::vector<PendingNode>> m_pending;
    std::unordered_map<int, QTreeWidgetItem*> m_pendingParent;
};

} // namespace morvia
