#include "gui/app/CabinetSession.h"

#include "core/store/Cabinet.h"
#include "core/workspace/History.h"
#include "core/workspace/Startup.h"
#include "core/workspace/Workspace.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/QtSettings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace morvia {

CabinetSession::CabinetSession(Workspace& workspace, QtSettings& settings, History& history,
                               AttachmentActions& attachments, QWidget* window)
    : QObject(window)
    , m_workspace(workspace)
    , m_settings(settings)
    , m_history(history)
    , m_attachments(attachments)
    , m_window(window)
{
}

void CabinetSession::createNew()
{
    QFileDialog dialog(m_window, QString(), QString(), QStringLiteral("资料柜文件 (*.fly)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("fly"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (mayReplace && !mayReplace())
        return;
    if (!createCabinetFile(path.toStdString()))
        return;
    m_workspace.cabinet().setOpenFlag(true);
    if (!open(path))
        return;
    emit created(path);
}

void CabinetSession::choose()
{
    const QString path =
        QFileDialog::getOpenFileName(m_window, QString(), QString(), QStringLiteral("资料柜文件 (*.fly)"));
    if (!path.isEmpty())
        open(path);
}

bool CabinetSession::open(const QString& path)
{
    if (mayReplace && !mayReplace())
        return false;
    // Attachment work on a pool thread still uses the cabinet being replaced.
    m_attachments.waitForIdle();
    if (!morvia::openCabinet(m_workspace.state(), m_history, m_settings, path.toStdString()))
        return false;
    emit opened();
    return true;
}

void CabinetSession::compact()
{
    auto ask = [this](const QString& question) {
        if (askYesNo)
            return askYesNo(question);
        return QMessageBox::question(m_window, QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    if (!ask(QString::fromUtf8(kCompactQuestion)))
        return;
    // An attachment being read keeps a statement open, which VACUUM refuses.
    m_attachments.waitForIdle();
    Workspace::BusyScope busy(m_workspace);
    CompactionUi ui;
    ui.askYesNo = [ask](const std::string& question) { return ask(QString::fromStdString(question)); };
    ui.message = [this](const std::string& message) {
        QMessageBox::information(m_window, QStringLiteral("Morvia"), QString::fromStdString(message));
    };
    ui.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    morvia::compactCabinet(m_workspace.cabinet(), ui);
}

} // namespace morvia
