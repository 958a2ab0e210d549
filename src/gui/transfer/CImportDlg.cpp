/*
 * Lets the person pick a source cabinet file, tick or select its documents into a list, and import
 * the listed nodes into a folder of the open cabinet on a worker thread. loadSource opens the file
 * and fills the tick tree; each list entry carries a node id; start collects those ids and posts a
 * CabinetImport job that reads through m_sourceDb. Imported documents reach the tree panel through
 * a callback that queues the update onto the panel's thread.
 */
#include "gui/transfer/CImportDlg.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/transfer/CabinetImport.h"
#include "core/workspace/Workspace.h"
#include "gui/transfer/DialogWork.h"
#include "gui/transfer/TickTreeWidget.h"
#include "gui/tree/CTreeDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace morvia {

CImportDlg::CImportDlg(Workspace& workspace, DialogReports reports, CTreeDialog& panel, int folderId, QWidget* parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_reports(std::move(reports))
    , m_panel(panel)
    , m_folderId(folderId)
    , m_source(new QLineEdit(this))
    , m_browse(new QPushButton(QStringLiteral("浏览(&B)"), this))
    , m_load(new QPushButton(QStringLiteral("载入(&L)"), this))
    , m_tree(new TickTreeWidget(this))
    , m_list(new QListWidget(this))
    , m_all(new QPushButton(QStringLiteral(">>>>"), this))
    , m_add(new QPushButton(QStringLiteral(">>"), this))
    , m_remove(new QPushButton(QStringLiteral("<<"), this))
    , m_clear(new QPushButton(QStringLiteral("<<<<"), this))
    , m_import(new QPushButton(QStringLiteral("导入"), this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("导入资料..."));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("导入"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("源资料柜："), group), 0, 0);
    grid->addWidget(m_source, 0, 1);
    grid->addWidget(m_browse, 0, 2);
    grid->addWidget(m_load, 0, 3);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* b : {m_all, m_add, m_remove, m_clear})
        middle->addWidget(b);
    middle->addStretch(1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_tree, 1);
    lists->addLayout(middle);
    lists->addWidget(m_list, 1);
    grid->addLayout(lists, 1, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    resize(540, 520);

    connect(m_browse, &QPushButton::clicked, this, &CImportDlg::browse);
    connect(m_load, &QPushButton::clicked, this, [this] { loadSource(); });
    connect(m_all, &QPushButton::clicked, this, &CImportDlg::listTicked);
    connect(m_add, &QPushButton::clicked, this, &CImportDlg::listSelected);
    // Deleting the current item removes it from the list; with no current item this deletes a null
    // pointer and does nothing.
    connect(m_remove, &QPushButton::clicked, this, [this] { delete m_list->currentItem(); });
    // Clears only the list; the ticks in the tree stay.
    connect(m_clear, &QPushButton::clicked, m_list, &QListWidget::clear);
    connect(m_import, &QPushButton::clicked, this, &CImportDlg::start);
    connect(m_cancel, &QPushButton::clicked, this, &CImportDlg::reject);

    m_worker = std::make_unique<CWorkThread>(dialogWorkCallbacks(this, m_reports, m_running));
}

CImportDlg::~CImportDlg()
{
    // Cancels a running copy and waits for it: it uses the cabinet and the source.
    m_worker.reset();
}

void CImportDlg::browse()
{
    QString path;
    if (chooseFile) {
        path = chooseFile();
    } else {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("资料柜文件 (*.fly)"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    // A cancelled file dialog leaves the source field and the loaded cabinet unchanged.
    if (path.isEmpty())
        return;
    m_source->setText(path);
    loadSource();
}

bool CImportDlg::loadSource()
{
    // No new source while copying: replacing m_sourceDb would destroy the database the running job
    // reads.
    if (m_running)
        return false;
    std::unique_ptr<CppSQLite3DB> db =
        openImportSource(m_source->text().toStdString(), m_workspace.cabinet(),
                         [this](const std::string& text) { m_reports.notice(QString::fromStdString(text)); });
    // openImportSource reports its own refusal through the notice callback; a null result just
    // stops here.
    if (!db)
        return false;
    std::vector<TreeNode> nodes;
    try {
        nodes = loadTree(*db, SiblingOrder::TurnOnly);
    } catch (const CppSQLite3Exception& e) {
        m_reports.notice(QString::fromUtf8(CabinetImport::kDamagedNotice));
        m_reports.notice(QString::fromUtf8(e.message()));
        return false;
    }
    m_sourceDb = std::move(db);
    m_tree->load(std::move(nodes), [this](int type) { return m_panel.iconFor(type); });
    // The entries named nodes of the cabinet loaded before.
    m_list->clear();
    return true;
}

void CImportDlg::addEntry(int nodeId, const QString& label)
{
    auto* item = new QListWidgetItem(label, m_list);
    // The node id rides in Qt::UserRole; start reads it back for each entry.
    item->setData(Qt::UserRole, nodeId);
}

void CImportDlg::listTicked()
{
    // The list is replaced by the ticked documents, not added to.
    m_list->clear();
    for (const TreeNode& n : m_tree->ticks().tickedDocuments())
        addEntry(n.nodeId, QString::fromStdString(plainText(n.title)));
}

void CImportDlg::listSelected()
{
    const TreeNode* n = m_tree->currentNode();
    // Folders cannot be added one at a time; a null current node adds nothing.
    if (n && !isFolderType(n->type))
        addEntry(n->nodeId, QString::fromStdString(plainText(n->title)));
}

void CImportDlg::start()
{
    if (m_running)
        return;
    // Without a loaded source the dialog stays open and only shows a notice.
    if (!m_sourceDb) {
        m_reports.notice(QStringLiteral("请先载入要导入的资料柜。"));
        return;
    }
    std::vector<int> ids;
    // Ids are collected in list order.
    for (int i = 0; i < m_list->count(); ++i)
        ids.push_back(m_list->item(i)->data(Qt::UserRole).toInt());
    m_running = true;
    // Cancel stays enabled so the copy can be stopped.
    for (QWidget* w : std::initializer_list<QWidget*>{m_source, m_browse, m_load, m_tree, m_list, m_all, m_add,
                                                      m_remove, m_clear, m_import})
        w->setEnabled(false);

    ImportOptions options;
    // Items of the tree panel only for committed documents; the panel
    // outlives this dialog.
    CTreeDialog* panel = &m_panel;
    const int folder = m_folderId;
    // The update is queued onto the panel's thread, so the panel changes in its own event loop
    // wherever the import calls this from; the lambda captures the panel, the folder and a copy of
    // the documents, not this dialog.
    options.documentsCommitted = [panel, folder](const std::vector<ImportedDocument>& docs) {
        QMetaObject::invokeMethod(
            panel,
            [panel, folder, docs] {
                QList<QPair<int, QString>> added;
                for (const ImportedDocument& d : docs)
                    added.append({d.nodeId, QString::fromStdString(d.title)});
                panel->addImportedDocuments(folder, added);
            },
            Qt::QueuedConnection);
    };
    Cabinet& cabinet = m_workspace.cabinet();
    // A reference into m_sourceDb: loadSource returns at once while m_running is set, so it cannot
    // replace this database during the copy.
    CppSQLite3DB& source = *m_sourceDb;
    m_worker->post(WorkKind::Import, [&cabinet, &source, folder, ids = std::move(ids), options](WorkContext& c) {
        CabinetImport(cabinet, source, folder, ids, options).run(c);
    });
}

void CImportDlg::reject()
{
    // While copying, "取消" stops the copy; the worker then closes the dialog.
    if (m_running)
        m_worker->cancel();
    else
        QDialog::reject();
}

void CImportDlg::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_worker->cancel();
        // Closing the window while copying only requests cancellation and keeps the dialog open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace morvia
