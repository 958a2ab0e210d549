/*
 * Shows a cabinet as a tree under a fixed set of items, and turns clicks, keys, menus, renames and
 * drags into calls on the cabinet, reporting each change by a signal. loadTree makes every folder
 * an item at once, while a folder's documents wait in m_pending with their place until the folder
 * is expanded or an item is needed there. populate inserts them, and the paths that add, find,
 * move or delete items populate the folders they touch first. HtmlDelegate draws the labels, which
 * may hold markup, and sends in-place edits to finishRename. CTreeControl handles keys and drops
 * and asks the panel before it moves an item.
 */
#include "gui/tree/CTreeDialog.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/tree/FixedItems.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/Workspace.h"
#include "gui/tree/CAddFileDlg.h"
#include "gui/view/CDosselaDoc.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDropEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

namespace morvia {

namespace {

// HTML shown by showContextMenu in place of the menu while no cabinet is open; it is passed to
// notice as UTF-8.
const char* const kNoCabinetNotice =
    "<font color=\"red\">资料柜</font>是Morvia软件用于<font color=\"blue\">存储</font>您资料的地方，由于您还没有指定一个资料柜，"
    "所以您目前还不能进行资料的管理工作。您现在需要<font color=\"red\">建立一个新的资料柜或者打开一个旧的资料柜</font>。";

// Builds a fixed item's tooltip: the headline, a rule, then a 48-pixel icon beside the body. An
// iconRes of 101 picks the morvia picture and any other value the cabinet picture; shortEnd
// changes only the spacing of the closing tags.
QString note(const QString& headline, int iconRes, const QString& body, bool shortEnd = false)
{
    // The notes share one frame; the tooltip shows them 400 pixels wide.
    return QStringLiteral("<div style='width:400px'><h2>") + headline
           + QStringLiteral(
                 "</h2> <br><hr color=lightsteelblue><br> <table><tr> <td valign=middle><img src=':/res/icons/%1.png' width=48 height=48></td> <td> </td> <td width=180>&nbsp;")
                 .arg(iconRes == 101 ? QStringLiteral("morvia") : QStringLiteral("cabinet"))
           + body + (shortEnd ? QStringLiteral("</td></tr> </table> ") : QStringLiteral("</td> </tr> </table> "))
           + QStringLiteral("</div>");
}

// A palette counts as dark when its Base colour's lightness is below 128 of 255; only then are
// coloured labels lightened.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

// The coloured labels ("Morvia" blue, 官方网站 dark blue, ...) in colours of
// the same hue that can be read on a dark background.
QString readableOnDark(const QString& html)
{
    // Labels without a colour attribute are returned as they are, without running the regular
    // expression.
    if (!html.contains(QLatin1String("color=")))
        return html;
    static const QHash<QString, QString> lighter = {
        {QStringLiteral("blue"), QStringLiteral("#8AB4F8")},
        {QStringLiteral("darkblue"), QStringLiteral("#A8C7FA")},
        {QStringLiteral("navy"), QStringLiteral("#A8C7FA")},
        {QStringLiteral("red"), QStringLiteral("#F28B82")},
        {QStringLiteral("orange"), QStringLiteral("#FDD663")},
        {QStringLiteral("purple"), QStringLiteral("#D7AEFB")},
        {QStringLiteral("#ff00ff"), QStringLiteral("#FF8BF5")},
        {QStringLiteral("darkgreen"), QStringLiteral("#81C995")},
        {QStringLiteral("green"), QStringLiteral("#81C995")},
        {QStringLiteral("black"), QStringLiteral("#E8EAED")},
    };
    static const QRegularExpression colour(QStringLiteral("color=\"([^\"]*)\""));
    QString out;
    qsizetype at = 0;
    // Each color value found in the map, matched in lower case, is swapped for its lighter one:
    // color="Blue" becomes color="#8AB4F8". An unknown value is skipped without moving `at`, so it
    // is copied unchanged with the next piece of text.
    for (QRegularExpressionMatchIterator it = colour.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto found = lighter.constFind(m.captured(1).toLower());
        if (found == lighter.constEnd())
            continue;
        // Copies the text from the end of the last replaced value up to the start of this one.
        out += QStringView(html).mid(at, m.capturedStart(1) - at);
        out += *found;
        at = m.capturedEnd(1);
    }
    // The tail after the last replaced value.
    out += QStringView(html).mid(at);
    return out;
}

// Draws item labels as HTML; editing works on the label's text.
class HtmlDelegate : public QStyledItemDelegate
{
public:
    // The panel receives finished renames; the delegate's parent is the tree, which setModelData
    // uses to find the edited item.
    HtmlDelegate(CTreeDialog* panel, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_panel(panel)
    {
    }

    // The style draws the background, selection and icon with the text emptied, then the label is
    // laid out as a QTextDocument and drawn at the text rectangle's left, centred vertically.
    // Colours in the markup are lightened only for unselected items on a dark palette.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        const QString html = selected || !isDark(opt.palette) ? opt.text : readableOnDark(opt.text);
        // Emptied so that drawControl does not paint the raw markup as plain text under the
        // rendered label.
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setHtml(html);
        doc.setDocumentMargin(1);
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        painter->save();
        // Centres the document: with a 20-pixel text rectangle and a 16-pixel document the label
        // starts 2 pixels below its top.
        painter->translate(textRect.left(), textRect.top() + (textRect.height() - doc.size().height()) / 2);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // Plain labels take the text colour of the tree's palette, light or dark.
        ctx.palette.setColor(QPalette::Text, opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // Laying a label out is costly and the view asks again on every
        // layout (a thousand times when a large folder opens): the size of a
        // label in a font is kept.
        const QString key = opt.font.key() + QLatin1Char('\n') + QString::number(opt.decorationSize.width())
                            + QLatin1Char('x') + QString::number(opt.decorationSize.height()) + QLatin1Char('/')
                            + QString::number(int(opt.features)) + QLatin1Char('\n') + opt.text;
        // The key holds what changes the size (font, icon size, item features and the label text),
        // so the same label shown in another font gets its own entry.
        if (auto it = m_sizes.constFind(key); it != m_sizes.constEnd())
            return *it;
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setHtml(opt.text);
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // The width is the label's ideal width plus the icon width and 12 pixels; the height is
        // the style's own unless the laid-out label is taller. A 90-pixel label with an 18-pixel
        // icon asks for 120 pixels.
        const QSize size(int(doc.idealWidth()) + opt.decorationSize.width() + 12,
                         qMax(base.height(), int(doc.size().height())));
        // The whole cache is dropped once it passes 100000 entries, so it cannot grow without
        // bound.
        if (m_sizes.size() > 100000)
            m_sizes.clear();
        m_sizes.insert(key, size);
        return size;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The editor starts from LabelRole, the label as stored, which is what finishRename
        // compares the new name with.
        static_cast<QLineEdit*>(editor)->setText(index.data(CTreeDialog::LabelRole).toString());
    }

    // Nothing is written to the model here: finishRename renames the node in the cabinet and
    // changes the item's text only when that succeeds, so a refused name leaves the old label.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // parent() is the tree the delegate was created with in CTreeControl's constructor.
        auto* tree = qobject_cast<QTreeWidget*>(parent());
        QTreeWidgetItem* item = tree ? tree->itemFromIndex(index) : nullptr;
        if (item)
            m_panel->finishRename(item, static_cast<QLineEdit*>(editor)->text());
    }

private:
    CTreeDialog* m_panel;
    // Mutable because sizeHint is const.
    mutable QHash<QString, QSize> m_sizes;
};

} // namespace

// --- The control -----------------------------------------------------------------------

CTreeControl::CTreeControl(CTreeDialog* panel, QWidget* parent)
    : QTreeWidget(parent)
    , m_panel(panel)
{
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Items move only within this tree; dropEvent performs the move itself after the panel agrees.
    setDragDropMode(QAbstractItemView::InternalMove);
    // Editing starts only by the edit key or by editItem from the context menu, so clicks stay
    // free to open items.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setIconSize(QSize(18, 18));
    setAnimated(true);
    setItemDelegate(new HtmlDelegate(panel, this));
    // The single column takes its labels' width without stretching, so a long label brings a
    // horizontal scroll bar.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
}

void CTreeControl::keyPressEvent(QKeyEvent* event)
{
    // Delete acts as the context menu's delete, with the same question.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && currentItem()) {
        m_panel->deleteWithQuestion(currentItem());
        event->accept();
        return;
    }
    // Enter opens what a click opens (a folder expands as well).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && currentItem() && state() != EditingState) {
        // The state() check leaves Enter to the line editor while a rename is open, so it still
        // commits the name.
        m_panel->activate(currentItem());
        event->accept();
        return;
    }
    // Any other key, and Delete or Enter with a modifier or with no current item, gets the tree's
    // own handling.
    QTreeWidget::keyPressEvent(event);
}

void CTreeControl::startDrag(Qt::DropActions actions)
{
    // Only folders and documents of the cabinet move.
    QTreeWidgetItem* item = currentItem();
    // Besides the kind of item, a value of 0 or below stops the drag, which keeps the cabinet item
    // and the fixed items in place.
    if (!item || CTreeDialog::itemValue(item) <= 0
        || !(CTreeDialog::isFolderItem(item) || CTreeDialog::isDocumentItem(item)))
        return;
    QTreeWidget::startDrag(actions);
}

void CTreeControl::dragMoveEvent(QDragMoveEvent* event)
{
    // Whatever the base class decided, a drag that started in this tree is accepted while it
    // moves; dropEvent makes the real decision.
    QTreeWidget::dragMoveEvent(event);
    if (event->source() == this)
        event->acceptProposedAction();
}

void CTreeControl::dropEvent(QDropEvent* event)
{
    // The dragged item is taken to be the current item, the one startDrag checked.
    QTreeWidgetItem* dragged = currentItem();
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // Drops from other widgets or onto no item are refused.
    if (!dragged || !target || event->source() != this) {
        event->ignore();
        return;
    }
    QTreeWidgetItem* parent = nullptr;
    QTreeWidgetItem* after = nullptr;
    CTreeDialog::DropMarker marker = CTreeDialog::DropMarker::None;
    switch (dropIndicatorPosition()) {
    // Onto a folder: the item goes first when the folder is open with children or already holds
    // it, otherwise last.
    case QAbstractItemView::OnItem:
        parent = target;
        marker = (target->isExpanded() && target->childCount() > 0) || dragged->parent() == target
                     ? CTreeDialog::DropMarker::FirstChild
                     : CTreeDialog::DropMarker::LastChild;
        break;
    // Above an item: the new place is after its previous sibling, skipping the dragged item
    // itself. With children A, B, C, dragging B above C gives at 2; child 1 is B, so after is A.
    // Dragging A above B gives after A, which is cleared, so A becomes the first child.
    case QAbstractItemView::AboveItem: {
        parent = target->parent();
        const int at = parent ? parent->indexOfChild(target) : -1;
        if (at > 0)
            after = parent->child(at - 1) == dragged && at > 1 ? parent->child(at - 2) : parent->child(at - 1);
        if (after == dragged)
            after = nullptr;
        if (!after)
            marker = CTreeDialog::DropMarker::FirstChild;
        break;
    }
    // Below an item: right after it, in the same parent.
    case QAbstractItemView::BelowItem:
        parent = target->parent();
        after = target;
        break;
    // Over the viewport the parent stays null, so the drop is refused below.
    case QAbstractItemView::OnViewport:
        break;
    }
    // Refused with no folder to drop into, when dropping just after itself, or when the panel or
    // the cabinet turns the move down; the view is then told to do nothing.
    if (!parent || after == dragged || !m_panel->onDrop(dragged, parent, after, marker)) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // Accepted: move the item with its branch.
    QTreeWidgetItem* oldParent = dragged->parent();
    // Taken out with its children first, so indexOfChild(after) below is counted without it.
    oldParent->takeChild(oldParent->indexOfChild(dragged));
    if (marker == CTreeDialog::DropMarker::FirstChild)
        parent->insertChild(0, dragged);
    else if (marker == CTreeDialog::DropMarker::LastChild)
        parent->addChild(dragged);
    else
        parent->insertChild(parent->indexOfChild(after) + 1, dragged);
    setCurrentItem(dragged);
    event->setDropAction(Qt::IgnoreAction); // the move is done; the view must not repeat it
    event->accept();
}

// --- The panel ---------------------------------------------------------------------------

CTreeDialog::CTreeDialog(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_tree(new CTreeControl(this, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    // The strip is cut into 20 equal pictures side by side, indexed by image number; a
    // 360-pixel-wide strip gives 18-pixel pictures.
    const QPixmap strip(QStringLiteral(":/res/icons/tree_strip.png"));
    const int size = strip.width() / 20;
    for (int i = 0; i < 20; ++i)
        m_images.append(strip.copy(i * size, 0, size, strip.height()));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CTreeDialog::showContextMenu);
    // A click and a double click both activate the item; expanding a folder brings in its waiting
    // documents.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { activate(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { activate(item); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { populate(item); });
    // The panel starts with only the fixed items; loadTree adds the cabinet's nodes under the
    // cabinet item.
    insertFixedItems();
}

bool CTreeDialog::cabinetOpen() const
{
    return m_workspace.cabinet().isOpen();
}

QIcon CTreeDialog::iconFor(int image) const
{
    QIcon icon;
    if (image >= 0 && image < m_images.size())
        icon.addPixmap(m_images[image], QIcon::Normal);
    // Out-of-range image numbers give an empty icon. The folder, document and kMorviaImage
    // pictures use the next picture of the strip when selected; every other image keeps its
    // picture.
    const int selected = image == kFolderImage || image == kDocumentImage || image == kMorviaImage ? image + 1 : image;
    if (selected >= 0 && selected < m_images.size())
        icon.addPixmap(m_images[selected], QIcon::Selected);
    return icon;
}

QTreeWidgetItem* CTreeDialog::findFolderItem(int folderId) const
{
    // Folder id 0, or a panel with no cabinet item, returns the cabinet item, which may be null.
    if (folderId == 0 || !m_cabinetItem)
        return m_cabinetItem;
    // Only existing items are searched, depth first; folders never wait in m_pending, since
    // loadTree and newNode make their items at once.
    std::vector<QTreeWidgetItem*> stack{m_cabinetItem};
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        for (int i = item->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* child = item->child(i);
            if (isFolderItem(child) && itemValue(child) == folderId)
                return child;
            stack.push_back(child);
        }
    }
    return nullptr;
}

// Titles are stored for every document even when the folder has no item; the items are appended
// under the folder, the last becomes current, and documentsImported is emitted once for a
// non-empty batch.
void CTreeDialog::addImportedDocuments(int folderId, const QList<QPair<int, QString>>& documents)
{
    QTreeWidgetItem* folder = findFolderItem(folderId);
    QTreeWidgetItem* last = nullptr;
    for (const auto& [nodeId, title] : documents) {
        storeTitle(nodeId, title);
        if (folder)
            last = addItem(folder, title, kDocumentImage, nodeId);
    }
    if (last)
        m_tree->setCurrentItem(last);
    if (!documents.isEmpty())
        emit documentsImported();
}

int CTreeDialog::itemValue(const QTreeWidgetItem* item)
{
    // A null item gives 0.
    return item ? item->data(0, ValueRole).toInt() : 0;
}
int CTreeDialog::itemImage(const QTreeWidgetItem* item)
{
    // A null item gives -1, which matches no picture, so the isFolderItem and isDocumentItem tests
    // are false for null.
    return item ? item->data(0, ImageRole).toInt() : -1;
}
bool CTreeDialog::isFolderItem(const QTreeWidgetItem* item)
{
    const int image = itemImage(item);
    // Both the plain and the selected folder pictures count as a folder.
    return image == kFolderImage || image == kFolderSelectedImage;
}
bool CTreeDialog::isDocumentItem(const QTreeWidgetItem* item)
{
    const int image = itemImage(item);
    return image == kDocumentImage || image == kDocumentSelectedImage;
}

int CTreeDialog::parentValue(const QTreeWidgetItem* item) const
{
    // The cabinet item stands for the top level, parent id 0, whatever value it carries.
    return item == m_cabinetItem ? 0 : itemValue(item);
}

QTreeWidgetItem* CTreeDialog::makeItem(const QString& label, int image, int value) const
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, label);
    // LabelRole keeps the label as given, markup included; renames, activation and moves read it
    // from here.
    item->setData(0, LabelRole, label);
    item->setData(0, ValueRole, value);
    item->setData(0, ImageRole, image);
    item->setIcon(0, iconFor(image));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only cabinet nodes with a positive id and the plain folder or document picture can be
    // renamed and dragged; only folders and the cabinet item take drops.
    if (value > 0 && (image == kFolderImage || image == kDocumentImage))
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    if (image == kFolderImage || image == kCabinetImage)
        flags |= Qt::ItemIsDropEnabled;
    item->setFlags(flags);
    return item;
}

QTreeWidgetItem* CTreeDialog::addItem(QTreeWidgetItem* parent, const QString& label, int image, int value, int index)
{
    // Its siblings must all be items before it takes a place among them.
    if (parent)
        populate(parent);
    QTreeWidgetItem* item = makeItem(label, image, value);
    // A negative index appends the item; newNode passes 0 to put new folders first.
    if (!parent)
        m_tree->addTopLevelItem(item);
    else if (index < 0)
        parent->addChild(item);
    else
        parent->insertChild(index, item);
    return item;
}

void CTreeDialog::populate(QTreeWidgetItem* folder)
{
    auto it = m_pending.find(folder);
    if (it == m_pending.end())
        return;
    // The entry is taken out before any item is made, so a second call for the same folder does
    // nothing.
    std::vector<PendingNode> nodes = std::move(it->second);
    m_pending.erase(it);
    // Places ascend, and the items already there (the folders) hold theirs,
    // so each run of consecutive places goes in with one insertion.
    size_t i = 0;
    while (i < nodes.size()) {
        // Children F0, D1, D2, F3, D4 with the folders already in: the folder holds F0 and F3,
        // while D1 and D2 wait at places 1 and 2 and D4 at 4. The first run inserts D1 and D2 at
        // 1, leaving four children; the second inserts D4 at 4. std::min keeps an insertion in
        // range when fewer children remain than the stored place.
        const int first = std::min(nodes[i].place, folder->childCount());
        QList<QTreeWidgetItem*> run;
        int next = nodes[i].place;
        while (i < nodes.size() && nodes[i].place == next) {
            const TreeNode& n = nodes[i].node;
            run.append(makeItem(QString::fromStdString(n.title), n.type, n.nodeId));
            // Once the item exists, findItem need not populate for this node.
            m_pendingParent.erase(n.nodeId);
            ++next;
            ++i;
        }
        folder->insertChildren(first, run);
    }
    // The indicator forced on in loadTree is reset, so a folder left without children shows none.
    folder->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CTreeDialog::populateAll()
{
    // populate erases each entry it handles, so the loop ends once every waiting folder has been
    // filled.
    while (!m_pending.empty())
        populate(m_pending.begin()->first);
}

void CTreeDialog::insertFixedItems()
{
    // The pending maps point at items of the tree, so they are emptied before clear() deletes
    // those items.
    m_pending.clear();
    m_pendingParent.clear();
    m_tree->clear();
    // parents[d] is the last fixed item seen at depth d; the fixed items must be at most three
    // levels deep and list each parent before its children.
    QTreeWidgetItem* parents[3] = {nullptr, nullptr, nullptr};
    for (const FixedItem& f : fixedTreeItems()) {
        QTreeWidgetItem* parent = f.depth > 0 ? parents[f.depth - 1] : nullptr;
        QTreeWidgetItem* item = addItem(parent, QString::fromStdString(f.label), f.image, f.value);
        item->setData(0, UrlRole, QString::fromStdString(f.url));
        parents[f.depth] = item;
        if (f.cabinetItem)
            m_cabinetItem = item;
        // The tooltip is chosen by the fixed item's value; the cabinet item's tooltip, set after
        // the switch, replaces any set here.
        switch (f.value) {
        case -4:
            item->setToolTip(
                0,
                note(
                    QStringLiteral("Morvia"), 101,
                    QStringLiteral(
                        "Morvia是一款集资料编辑、资料管理、资料检索、资料备份等诸多功能于一体的应用软件，能够很好地应用到个人知识管理、公司记录、各种报告等方面，是学生、程序员、会计、经理、记者、作家以及经常上网冲浪的网虫们的好帮手。")));
            break;
        case -7:
            item->setToolTip(
                0,
                note(
                    QStringLiteral("RSS阅读器Beta版"), 103,
                    QStringLiteral(
                        "Morvia提供了一款轻量级的RSS阅读工具，帮你轻松搞定庞大繁琐的互联网信息，使您的网际浏览如鱼得水，增加信息的聚合力。"),
                    true));
            break;
        case -10:
            item->setToolTip(
                0,
                note(
                    QStringLiteral("轻量级的日程/任务/理财管理工具"), 103,
                    QStringLiteral(
                        "Morvia提供了一款轻量级的日程/任务/理财管理工具，帮你轻松搞定繁琐的日常和任务，通过使用日程/任务管理工具，您可以更好的安排时间，也能使繁琐的生活趋向调理。"),
                    true));
            break;
        case -1:
            item->setToolTip(
                0,
                note(
                    QStringLiteral("Morvia帮助"), 103,
                    QStringLiteral(
                        "向您提供最完整的帮助服务，如果在使用中有任何不明白的地方，请查看帮助文件中的说明。如果发现了Bug,请即时报告，您的支持是我们完善的动力。")));
            break;
        default:
            break;
        }
        if (f.cabinetItem)
            item->setToolTip(
                0,
                note(
                    QStringLiteral("当前已经打开的资料柜"), 103,
                    QStringLiteral(
                        "已经通过“新建”或者“打开”命令创建或者打开了的资料柜，你可以向资料柜中添加、删除、移动目录，创建、编辑、删除、移动资料，您也可以使用查找检索功能，查找您需要的资料。如果出现不能正常使用的情况，请打开或者新建一个资料柜，用来储存您的资料。")));
    }
    // Every top-level fixed item starts expanded.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setExpanded(true);
}

void CTreeDialog::storeTitle(int nodeId, const QString& label)
{
    // The title map keeps plain text, with the label's markup removed.
    m_workspace.state().setTitle(nodeId, plainText(label.toStdString()));
}

void CTreeDialog::loadTree()
{
    // Starting again from the fixed items drops every item and waiting document of the previous
    // cabinet.
    insertFixedItems();
    std::vector<TreeNode> nodes;
    // On a read error the notice is shown and the tree keeps only its fixed items.
    try {
        nodes = morvia::loadTree(m_workspace.cabinet());
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
    }
    // Depth-first order: a node's parent is the last folder seen one level
    // up. Folders become items now; the rest wait under their folder with the
    // place they take among its children. The title map gets the folders'
    // titles; a document's is stored when its item is used (or read from the
    // cabinet when asked for).
    std::map<int, std::string> titles;
    m_pendingParent.reserve(nodes.size());
    std::vector<QTreeWidgetItem*> stack{m_cabinetItem};
    std::vector<int> places{0};
    for (TreeNode& n : nodes) {
        // A node at depth d has its parent at stack[d]: stack[0] is the cabinet item, so a folder
        // at depth 0 hangs under it and that folder's children at depth 1 hang under the folder.
        // places[d] counts the children already met under that parent.
        stack.resize(static_cast<size_t>(n.depth) + 1);
        places.resize(static_cast<size_t>(n.depth) + 1);
        QTreeWidgetItem* parent = stack.back();
        // The place counts folders and documents alike, which lets populate put each waiting
        // document back in its order.
        const int place = places.back()++;
        if (isFolderType(n.type)) {
            titles[n.nodeId] = plainText(n.title);
            QTreeWidgetItem* item = makeItem(QString::fromStdString(n.title), n.type, n.nodeId);
            parent->addChild(item);
            stack.push_back(item);
            places.push_back(0);
        } else {
            m_pendingParent[n.nodeId] = parent;
            m_pending[parent].push_back({place, std::move(n)});
        }
    }
    // Folders with waiting documents show an expand indicator though they may have no child items
    // yet, so they can be opened.
    for (auto& [folder, pending] : m_pending)
        folder->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_workspace.state().setTitles(std::move(titles));
    // The cabinet item's own documents are inserted now, since it is shown expanded.
    populate(m_cabinetItem);
    m_cabinetItem->setExpanded(true);
    emit treeLoaded();
}

QTreeWidgetItem* CTreeDialog::findItem(int nodeId)
{
    // A waiting document has no item yet, so its folder is filled first.
    if (auto pending = m_pendingParent.find(nodeId); pending != m_pendingParent.end())
        populate(pending->second);
    // Display order after the first top-level item, then from the top.
    std::vector<QTreeWidgetItem*> order;
    // The whole tree is walked on every call, one pass over every item.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        order.push_back(item);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        walk(m_tree->topLevelItem(i));
    if (order.empty())
        return nullptr;
    // k runs from 1 to the size, so order[0] is tried last; since fixed items carry values too,
    // the first match in this order is the one returned.
    for (size_t k = 1; k <= order.size(); ++k) {
        QTreeWidgetItem* item = order[k % order.size()];
        if (itemValue(item) == nodeId)
            return item;
    }
    return nullptr;
}

void CTreeDialog::activate(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int value = itemValue(item);
    const int image = itemImage(item);
    // The cabinet item shows the top-level page, id 0, when a cabinet is open, and asks for one to
    // be opened otherwise.
    if (item == m_cabinetItem) {
        if (cabinetOpen())
            emit folderPageRequested(0, QStringLiteral("Morvia"));
        else
            emit openCabinetRequested();
        return;
    }
    // Folders and documents do nothing while no cabinet is open.
    if (isFolderItem(item)) {
        if (cabinetOpen()) {
            m_tree->setCurrentItem(item);
            emit folderPageRequested(
                value, QString::fromStdString(plainText(item->data(0, LabelRole).toString().toStdString())));
        }
        return;
    }
    if (isDocumentItem(item)) {
        if (cabinetOpen()) {
            m_tree->setCurrentItem(item);
            // A document that waited in m_pending has no title in the map until its item is used;
            // this stores it before the page is requested.
            storeTitle(value, item->data(0, LabelRole).toString());
            emit nodePageRequested(value, false);
        }
        return;
    }
    // Other items act by their image number: these six emit fixedItemActivated with the item's
    // value, and image 12 opens its stored URL if it has one.
    switch (image) {
    case 0:
    case 11:
    case 10:
    case 6:
    case 8:
    case 9:
        emit fixedItemActivated(value);
        break;
    case 12: {
        const QString url = item->data(0, UrlRole).toString();
        if (!url.isEmpty())
            emit webPageRequested(url,
                                  QString::fromStdString(plainText(item->data(0, LabelRole).toString().toStdString())));
        break;
    }
    default:
        break;
    }
}

bool CTreeDialog::confirm(const QString& question)
{
    // askYesNo, when set, answers in place of the Yes/No message box.
    if (askYesNo)
        return askYesNo(question);
    return QMessageBox::question(this, QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

bool CTreeDialog::execDialog(CAddFileDlg& dialog)
{
    // runDialog replaces exec(), so loadFields is called here, as exec() would otherwise fill the
    // controls.
    if (runDialog) {
        dialog.loadFields();
        return runDialog(dialog);
    }
    return dialog.exec() == QDialog::Accepted;
}

bool CTreeDialog::newNode(QTreeWidgetItem* place, NodeType type, const QString& temporaryTitle, bool pasteClipboard)
{
    if (!cabinetOpen() || !place)
        return false;
    NewNode node;
    node.type = type;
    // An empty temporaryTitle asks for the fields in the dialog, with folder wording for folders;
    // a given title makes the node at once with only that title.
    if (temporaryTitle.isEmpty()) {
        CAddFileDlg dialog(this);
        if (node.type == NodeType::Folder) {
            dialog.caption = QStringLiteral("新建目录");
            dialog.groupTitle = QStringLiteral("目录信息");
            dialog.nameLabel = QStringLiteral("目录名");
        }
        if (!execDialog(dialog))
            return false;
        node.title = dialog.title.toStdString();
        node.author = dialog.author.toStdString();
        node.keyword = dialog.keywords.toStdString();
        node.fileType = dialog.category;
        node.templateId = dialog.templateId;
    } else {
        node.title = temporaryTitle.toStdString();
    }
    // An empty title, typed or given, makes nothing.
    if (node.title.empty())
        return false;
    // A document as the place means its folder, so the new node becomes its sibling.
    QTreeWidgetItem* parent = isDocumentItem(place) ? place->parent() : place;
    node.parentId = parentValue(parent);
    int id = 0;
    try {
        id = m_workspace.cabinet().newNode(node);
    } catch (const CppSQLite3Exception&) {
        return false; // rolled back; nothing is added
    }
    const QString label = QString::fromStdString(node.title);
    // New folders go first among the children and documents last; addItem brings in the folder's
    // waiting documents before either.
    QTreeWidgetItem* item = addItem(parent, label, typeValue(node.type), id, node.type == NodeType::Folder ? 0 : -1);
    parent->setExpanded(true);
    m_tree->setCurrentItem(item);
    storeTitle(id, label);
    emit nodeCreated(id, label, node.parentId);
    // A document opens its page as new, with pasteClipboard passed on, and its folder's page is
    // told to refresh.
    if (node.type == NodeType::Document) {
        emit nodePageRequested(id, true, pasteClipboard);
        emit folderChanged(node.parentId);
    } else {
        // Its page replaces the folder page shown: no refresh of the old one.
        emit folderPageRequested(id, QString::fromStdString(plainText(node.title)));
    }
    return true;
}

bool CTreeDialog::newNodeAt(int placeId, NodeType type)
{
    // Id 0 is the top level; any other id is looked up, and an item that is not found makes
    // newNode return false.
    return newNode(placeId == 0 ? m_cabinetItem : findItem(placeId), type);
}

bool CTreeDialog::newTemporaryDocument(int folderId, const QString& title, bool pasteClipboard)
{
    if (!cabinetOpen())
        return false;
    // A folder that is not found, or an item that is not a cabinet node, falls back to the top
    // level; a document id places the new document beside it.
    QTreeWidgetItem* place = folderId <= 0 ? m_cabinetItem : findItem(folderId);
    if (!place || !(place == m_cabinetItem || isFolderItem(place) || isDocumentItem(place)))
        place = m_cabinetItem;
    return newNode(place, NodeType::Document, title, pasteClipboard);
}

bool CTreeDialog::deleteNode(int nodeId)
{
    if (nodeId < 0)
        return false;
    QTreeWidgetItem* item = findItem(nodeId);
    // The parent id is read first because the item is deleted below; an item that is not found
    // counts as the top level.
    const int parentId = item && item->parent() ? parentValue(item->parent()) : 0;
    // The core deletes the node and reports problems through notice; any result but Deleted leaves
    // the tree and the title map unchanged.
    const DeleteResult result = morvia::deleteNode(
        m_workspace.cabinet(), nodeId, [this](const std::string& text) { notice(QString::fromStdString(text)); });
    if (result != DeleteResult::Deleted)
        return false;
    // Only cabinet node items are removed, and deleting one takes its child items with it.
    if (item && item != m_cabinetItem && (isFolderItem(item) || isDocumentItem(item))) {
        if (item->parent())
            populate(item->parent()); // the places of the nodes still waiting stay right
        delete item;
    }
    m_workspace.state().eraseTitle(nodeId);
    emit nodeDeleted(nodeId);
    emit folderChanged(parentId);
    return true;
}

bool CTreeDialog::deleteWithQuestion(QTreeWidgetItem* item)
{
    const int value = itemValue(item);
    // Null, non-positive or non-node items and a closed cabinet are refused before any question is
    // asked.
    if (!item || value <= 0 || !(isFolderItem(item) || isDocumentItem(item)) || !cabinetOpen())
        return false;
    if (!confirm(QString::fromStdString(deleteNodeQuestion(m_workspace.cabinet(), value))))
        return false;
    // Folders need a second yes from beforeLosingMuch when it is set.
    if (isFolderItem(item) && beforeLosingMuch && !beforeLosingMuch())
        return false;
    return deleteNode(value);
}

bool CTreeDialog::clearFolder(int nodeId)
{
    if (nodeId < 0 || !cabinetOpen())
        return false;
    std::vector<int> documents;
    try {
        // A read error is shown and nothing is asked.
        documents = folderDocuments(m_workspace.cabinet(), nodeId);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return false;
    }
    // An empty folder returns false without a question.
    if (documents.empty())
        return false;
    // The question carries the number of documents; beforeLosingMuch, when set, can still call it
    // off.
    if (!confirm(QString::fromStdString(clearFolderQuestion(m_workspace.cabinet(), nodeId, documents.size())))
        || (beforeLosingMuch && !beforeLosingMuch()))
        return false;
    // Each document goes through deleteNode, so its item, title and signals are handled one by
    // one; the success notice follows.
    for (int id : documents)
        if (id > 0)
            deleteNode(id);
    notice(QStringLiteral("清空目录成功！"));
    return true;
}

bool CTreeDialog::nodeProperties(int nodeId)
{
    if (nodeId <= 0 || !cabinetOpen())
        return false;
    // The item is only needed for the label and the parent id; when it is not found the edit still
    // goes ahead.
    QTreeWidgetItem* item = findItem(nodeId);
    std::optional<NodeProperties> before;
    try {
        before = readNodeProperties(m_workspace.cabinet(), nodeId);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return false;
    }
    // No properties for the id, so there is nothing to edit.
    if (!before)
        return false;
    CAddFileDlg dialog(this);
    dialog.title = QString::fromStdString(before->title);
    dialog.author = QString::fromStdString(before->author);
    dialog.keywords = QString::fromStdString(before->keyword);
    dialog.category = before->fileType;
    dialog.templateId = before->templateId;
    const bool folder = isFolderType(before->type);
    dialog.caption = folder ? QStringLiteral("目录属性") : QStringLiteral("资料属性");
    dialog.groupTitle = folder ? QStringLiteral("目录信息") : QStringLiteral("资料信息");
    dialog.nameLabel = folder ? QStringLiteral("目录名") : QStringLiteral("资料名");
    if (!execDialog(dialog))
        return false;
    // Starting from what was read keeps the fields the dialog does not show; writeNodeProperties
    // gets both versions.
    NodeProperties after = *before;
    after.title = dialog.title.toStdString();
    after.author = dialog.author.toStdString();
    after.keyword = dialog.keywords.toStdString();
    after.fileType = dialog.category;
    after.templateId = dialog.templateId;
    bool written = false;
    try {
        written = writeNodeProperties(m_workspace.cabinet(), nodeId, *before, after);
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return false;
    }
    if (!written)
        return false;
    // The tree label and the title map change only when the title did and the node has an item.
    if (after.title != before->title && item) {
        item->setText(0, dialog.title);
        item->setData(0, LabelRole, dialog.title);
        storeTitle(nodeId, dialog.title);
    }
    emit folderChanged(item && item->parent() ? parentValue(item->parent()) : 0);
    // Only documents announce the new title, as plain text; finishRename emits an empty one
    // instead.
    if (isDocumentType(before->type))
        emit nodeRenamed(nodeId, QString::fromStdString(plainText(after.title)));
    return true;
}

void CTreeDialog::moveNodeItem(int nodeId, int newParentId)
{
    QTreeWidgetItem* item = findItem(nodeId);
    if (!item || !item->parent())
        return;
    // Already under that parent: nothing changes.
    if (parentValue(item->parent()) == newParentId)
        return;
    QTreeWidgetItem* parent = newParentId == 0 ? m_cabinetItem : findItem(newParentId);
    if (!parent)
        return;
    // Re-created as the last child of its new folder, with its label and images.
    const QString label = item->data(0, LabelRole).toString();
    const int image = itemImage(item);
    // The old folder's waiting documents go in first, so the places they keep stay right once this
    // item is gone.
    populate(item->parent());
    delete item;
    // addItem fills the new folder's waiting documents before appending, so the item lands after
    // all of them.
    addItem(parent, label, image, nodeId);
}

void CTreeDialog::revealNode(int nodeId, bool expand)
{
    // Id 0 means the cabinet item; the item becomes current, scrolls into view and opens when
    // asked.
    QTreeWidgetItem* item = nodeId == 0 ? m_cabinetItem : findItem(nodeId);
    if (!item)
        return;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    if (expand)
        item->setExpanded(true);
}

void CTreeDialog::collapseAll()
{
    m_tree->collapseAll();
    // The first top-level item becomes current and the view scrolls back to its left edge.
    if (m_tree->topLevelItemCount())
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->horizontalScrollBar()->setValue(0);
    m_tree->setFocus();
}

void CTreeDialog::expandAll()
{
    QTreeWidgetItem* keep = m_tree->currentItem();
    // Painting is held off while every waiting document gets its item and every item opens.
    m_tree->setUpdatesEnabled(false);
    populateAll();
    m_tree->expandAll();
    m_tree->setUpdatesEnabled(true);
    // With nothing current before, the first top-level item is chosen.
    if (!keep && m_tree->topLevelItemCount())
        keep = m_tree->topLevelItem(0);
    if (keep) {
        m_tree->setCurrentItem(keep);
        m_tree->scrollToItem(keep);
    }
    m_tree->setFocus();
}

bool CTreeDialog::finishRename(QTreeWidgetItem* item, const QString& label)
{
    const int value = itemValue(item);
    const QString current = item->data(0, LabelRole).toString();
    // Empty or unchanged names, items with a value of 0 or below and a closed cabinet are refused;
    // the editor's text is dropped and the label stays.
    if (label.isEmpty() || value <= 0 || !cabinetOpen() || label == current)
        return false;
    try {
        // renameNode may refuse the name without throwing; either way the item keeps its old
        // label.
        if (!renameNode(m_workspace.cabinet(), value, label.toStdString()))
            return false;
    } catch (const CppSQLite3Exception& e) {
        notice(QString::fromUtf8(e.message()));
        return false;
    }
    item->setText(0, label);
    item->setData(0, LabelRole, label);
    storeTitle(value, label);
    emit nodeRenamed(value, QString());
    return true;
}

bool CTreeDialog::onDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* newParent, QTreeWidgetItem* after,
                         DropMarker marker)
{
    // Only the request is built here; the move itself is one step of the core.
    if (!(isFolderItem(newParent) || newParent == m_cabinetItem))
        return false;
    // Both folders get their waiting documents, so the child lists read below are complete.
    populate(newParent);
    if (dragged->parent())
        populate(dragged->parent());
    MoveRequest request;
    request.nodeId = itemValue(dragged);
    request.newParentId = parentValue(newParent);
    request.marker = marker;
    int from = 0;
    // A drop after a sibling sends that sibling's id and the siblings after it; FirstChild and
    // LastChild send every child of the new parent. With children A, B, C and a drop after A,
    // afterId is A and the siblings are B and C.
    if (marker == DropMarker::None) {
        if (!after)
            return false;
        request.afterId = itemValue(after);
        from = newParent->indexOfChild(after) + 1;
    }
    for (int i = from; i < newParent->childCount(); ++i)
        request.siblings.push_back(itemValue(newParent->child(i)));
    // Moved refreshes the new folder's page and Failed reports the failure; Refused returns false
    // with no notice. CTreeControl moves the item only on true.
    switch (moveNode(m_workspace.cabinet(), request)) {
    case MoveResult::Moved:
        emit folderChanged(request.newParentId);
        return true;
    case MoveResult::Failed:
        notice(QStringLiteral("更新目录资料次序失败！"));
        return false;
    case MoveResult::Refused:
        break;
    }
    return false;
}

void CTreeDialog::showContextMenu(const QPoint& at)
{
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (!item)
        return;
    const int value = itemValue(item);
    // The menu is only for cabinet nodes and the cabinet item; fixed items, with negative values,
    // get none.
    if (value < 0 || !(isFolderItem(item) || isDocumentItem(item) || item == m_cabinetItem))
        return;
    // The item becomes current before the cabinet check, so it is selected in the notice case too.
    m_tree->setCurrentItem(item);
    if (!cabinetOpen()) {
        notice(QString::fromUtf8(kNoCabinetNotice));
        return;
    }
    QMenu menu(this);
    menu.addSection(QStringLiteral("Morvia"));
    QAction* newFolder =
        menu.addAction(QIcon(QStringLiteral(":/res/icons/open.png")), QStringLiteral("新建资料目录(&D)..."));
    QAction* newDoc = menu.addAction(QIcon(QStringLiteral(":/res/icons/new.png")), QStringLiteral("新建资料(&F)..."));
    QAction* temp = menu.addAction(QStringLiteral("新建临时资料(&T)"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空资料目录(&R)"));
    QAction* del = menu.addAction(QStringLiteral("删除资料文档(&L)"));
    menu.addSeparator();
    QAction* import = menu.addAction(QStringLiteral("导入资料到当前目录...(&I)"));
    QAction* rename = menu.addAction(QStringLiteral("重命名(&M)"));
    QAction* props = menu.addAction(QStringLiteral("属性(&P)"));
    // The cabinet item, value 0, cannot be cleared, deleted, renamed or shown in properties.
    for (QAction* a : {clear, del, rename, props})
        a->setEnabled(value > 0);
    QAction* chosen = menu.exec(m_tree->viewport()->mapToGlobal(at));
    if (chosen == newFolder) {
        newNode(item, NodeType::Folder);
    } else if (chosen == newDoc) {
        newNode(item, NodeType::Document);
    } else if (chosen == temp) {
        emit temporaryDocumentRequested();
    } else if (chosen == clear) {
        // Runs from the event loop after the menu has closed and this method has returned.
        QMetaObject::invokeMethod(
            this, [this, value] { clearFolder(value); }, Qt::QueuedConnection);
    } else if (chosen == del) {
        deleteWithQuestion(item);
    } else if (chosen == import) {
        // Importing at a document imports into its folder.
        emit importRequested(isDocumentItem(item) ? parentValue(item->parent()) : value);
    } else if (chosen == rename) {
        // The edit ends in the delegate's setModelData and so in finishRename.
        m_tree->editItem(item);
    } else if (chosen == props) {
        nodeProperties(value);
    }
}

} // namespace morvia
