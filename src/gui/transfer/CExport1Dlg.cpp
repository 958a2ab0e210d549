/*
 * Shows the open cabinet's tree with tick boxes and copies the ticked nodes into a new file on a
 * worker thread. start asks for the target file, sets m_running and posts a CabinetExport job;
 * while m_running is set, the Cancel button and closing the window request cancellation instead of
 * closing.
 */
#include "gui/transfer/CExport1Dlg.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/transfer/CabinetExport.h"
#include "core/workspace/Workspace.h"
#include "gui/transfer/DialogWork.h"
#include "gui/transfer/TickTreeWidget.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace morvia {

CExport1Dlg::CExport1Dlg(Workspace& workspace, DialogReports reports, const std::function<QIcon(int type)>& icon,
                         QWidget* parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_reports(std::move(reports))
    , m_tree(new TickTreeWidget(this))
    , m_ok(new QPushButton(QStringLiteral("确定"), this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("导出资料到资料柜"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择您要导出的资料"), this));
    layout->addWidget(m_tree, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    resize(570, 420);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CExport1Dlg::start);
    connect(m_cancel, &QPushButton::clicked, this, &CExport1Dlg::reject);

    // A database error while reading the tree is shown as a notice and the dialog still opens;
    // start then closes it if the tree is empty.
    try {
        m_tree->load(loadTree(m_workspace.cabinet(), SiblingOrder::TurnOnly), icon);
    } catch (const CppSQLite3Exception& e) {
        m_reports.notice(QString::fromUtf8(e.message()));
    }

    // The worker's callbacks get this dialog, the report callbacks and m_running, which start sets
    // before posting.
    m_worker = std::make_unique<CWorkThread>(dialogWorkCallbacks(this, m_reports, m_running));
}

CExport1Dlg::~CExport1Dlg()
{
    // Cancels a running copy and waits for it: it uses the cabinet.
    m_worker.reset();
}

QString CExport1Dlg::askForFile()
{
    if (chooseFile)
        return chooseFile();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets one: "backup" is saved as "backup.fly".
    dialog.setDefaultSuffix(QStringLiteral("fly"));
    dialog.setNameFilter(QStringLiteral("资料柜文件 (*.fly)"));
    // Replacing a file that is there already is asked first.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void CExport1Dlg::start()
{
    if (m_running)
        return;
    // With nothing to export the dialog closes before any file is asked for.
    if (m_tree->empty()) {
        QDialog::reject();
        return;
    }
    const QString path = askForFile();
    if (path.isEmpty()) {
        QDialog::reject();
        return;
    }
    // The ticked nodes are read here on the GUI thread and moved into the job, so the job never
    // touches the tree widget.
    std::vector<TreeNode> items = m_tree->ticks().tickedItems();
    m_running = true;
    m_tree->setEnabled(false);
    m_ok->setEnabled(false);
    Cabinet& cabinet = m_workspace.cabinet();
    m_worker->post(WorkKind::Export, [&cabinet, target = path.toStdString(), items = std::move(items)](WorkContext& c) {
        CabinetExport(cabinet, target, items).run(c);
    });
}

void CExport1Dlg::reject()
{
    // While copying, "取消" stops the copy; the worker then closes the dialog.
    if (m_running)
        m_worker->cancel();
    else
        QDialog::reject();
}

void CExport1Dlg::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_worker->cancel();
        // The close is refused while copying; only the cancellation request is sent.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace morvia
