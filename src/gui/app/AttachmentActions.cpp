/*
 * Runs the window's attachment commands (add, open, save, replace, delete one or all) one at a
 * time on a worker thread. Each command first checks that no job is running and that a cabinet is
 * open, and asks the user for a file or a confirmation. It then hands a job to start(), which runs
 * it with QtConcurrent and calls the completion callback in this object's thread when the job
 * ends. Progress reported by the worker is turned into percentages and posted back to the pages.
 * When the confirm, file-chooser and openUrl hooks are set, they replace the dialogs and the
 * desktop launch.
 */
#include "gui/app/AttachmentActions.h"

#include "core/text/Escape.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/DefaultApps.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace morvia {

using Phase = AttachmentProgress::Phase;

AttachmentActions::AttachmentActions(Workspace& workspace, PageServices& pages, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_pages(pages)
    , m_dialogParent(dialogParent)
    , m_commands(workspace.cabinet(), m_files)
{
}

AttachmentActions::~AttachmentActions()
{
    // Blocks until any running job ends, so no worker lambda uses this object after it is
    // destroyed.
    waitForIdle();
}

QString AttachmentActions::noProgramNotice()
{
    return QStringLiteral("您的操作系统不知道使用什么软件打开的该附件，您可以使用<b><font "
                          "color=\"blue\">保存</font></b>命令，保存到磁盘上再打开。");
}

void AttachmentActions::waitForIdle()
{
    m_running.waitForFinished();
}

bool AttachmentActions::refuseWhileBusy()
{
    // m_busy is set by start() and cleared when the job's finished signal is handled, so a second
    // command is refused while a job runs.
    if (!m_busy)
        return false;
    m_pages.notice(QStringLiteral("正在处理另一个附件，请等它完成后再试。"));
    return true;
}

bool AttachmentActions::ask(const QString& question)
{
    if (confirm)
        return confirm(question);
    return QMessageBox::question(m_dialogParent, QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

QString AttachmentActions::askForFileToRead(const QString& proposedName)
{
    if (chooseFileToRead)
        return chooseFileToRead(proposedName);
    QFileDialog dialog(m_dialogParent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!proposedName.isEmpty())
        dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString AttachmentActions::askForFileToWrite(const QString& proposedName)
{
    if (chooseFileToWrite)
        return chooseFileToWrite(proposedName);
    // The dialog asks before an existing file is replaced.
    return QFileDialog::getSaveFileName(m_dialogParent, QString(), QDir::home().filePath(proposedName));
}

void AttachmentActions::report(Phase phase, int64_t done, int64_t total)
{
    // Reading the chosen file is most of adding; the engine's one statement
    // cannot tell how far it is.
    int percent = 0;
    // Storing and deleting show a fixed 90; reading is scaled to at most 80 so the later step to
    // 90 still moves forward, and other phases are scaled to 100. For example, reading 500 of 1000
    // bytes gives 40; a total of 0 gives 0.
    if (phase == Phase::Storing || phase == Phase::Deleting)
        percent = 90;
    else if (total > 0)
        percent = static_cast<int>(done * (phase == Phase::Reading ? 80 : 100) / total);
    // This runs on the worker thread; repeated reports of the same percentage post nothing.
    if (m_percent.exchange(percent) == percent)
        return;
    // The pages are updated only through a queued call on this object's thread. The value shown is
    // percent minus one, never below 0, so 0 and 1 show 0 and 90 shows 89.
    QMetaObject::invokeMethod(
        this, [this, percent] { m_pages.showProgress(100, std::max(percent, 1) - 1); }, Qt::QueuedConnection);
}

void AttachmentActions::start(Job job, Done done)
{
    m_busy = true;
    // -1 matches no real percentage, so the first report of each job is always posted.
    m_percent = -1;
    auto* watcher = new QFutureWatcher<AttachmentOutcome>(this);
    // The handler takes the result and turns an exception thrown while reading it into the
    // outcome's notice. It then clears the busy flag and the progress before calling done and
    // emitting jobFinished.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done] {
        AttachmentOutcome outcome;
        try {
            outcome = watcher->result();
        } catch (const std::exception& e) {
            outcome.notice = e.what();
        }
        watcher->deleteLater();
        m_busy = false;
        m_pages.showProgress(0, 0);
        done(outcome);
        emit jobFinished(outcome.ok);
    });
    AttachmentProgress progress;
    // The callback captures this; the destructor's waitForIdle keeps the object alive until the
    // worker is done with it.
    progress.report = [this](Phase phase, int64_t doneBytes, int64_t total) { report(phase, doneBytes, total); };
    // The job and the progress are copied into the worker's lambda; m_running keeps the future so
    // that waitForIdle can block on it.
    m_running = QtConcurrent::run([job, progress] { return job(progress); });
    // The handler is connected before setFuture, so a job that finishes at once still reaches it.
    watcher->setFuture(m_running);
}

void AttachmentActions::finish(CDosselaView* view, const AttachmentOutcome& outcome)
{
    if (!outcome.notice.empty())
        m_pages.notice(QString::fromStdString(outcome.notice));
    // view is null for open and save, and a guarded pointer becomes null if its view was closed
    // during the job.
    if (outcome.reload && view)
        view->reloadPage();
}

bool AttachmentActions::launch(const QUrl& url)
{
    if (openUrl)
        return openUrl(url);
    if (QDesktopServices::openUrl(url))
        return true;
    // Platforms without desktop services (offscreen, minimal) still have xdg-open.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toLocalFile()});
}

bool AttachmentActions::openWithProgram(const QString& path)
{
    // xdg-open only says whether it started; ask the desktop for a program first.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return hasDefaultApplication(type.name().toStdString()) && launch(QUrl::fromLocalFile(path));
}

bool AttachmentActions::showFolder(const QString& folder)
{
    // A folder is shown only where the desktop has a program registered for directories.
    return hasDefaultApplication("inode/directory") && launch(QUrl::fromLocalFile(folder));
}

void AttachmentActions::openWithDesktop(const QString& path)
{
    if (!openWithProgram(path))
        m_pages.notice(noProgramNotice());
}

void AttachmentActions::attach(CDosselaView* view, int nodeId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    const QString path = askForFileToRead(QString());
    if (path.isEmpty())
        return;
    // The QPointer lets the completion tell whether the view was closed while the job ran.
    QPointer<CDosselaView> guarded(view);
    // The chosen path is converted to std::string here, so the worker never touches the QString.
    start([this, nodeId,
           file = path.toStdString()](const AttachmentProgress& p) { return m_commands.add(nodeId, file, p); },
          [this, guarded](const AttachmentOutcome& o) { finish(guarded, o); });
}

void AttachmentActions::open(int affixId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    start([this, affixId](const AttachmentProgress& p) { return m_commands.open(affixId, p); },
          [this](const AttachmentOutcome& o) {
              finish(nullptr, o);
              // The path of the extracted file comes back in the outcome and is handed to the
              // desktop only on success.
              if (o.ok)
                  openWithDesktop(QString::fromStdString(o.path));
          });
}

void AttachmentActions::save(int affixId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // An attachment id with no name ends the command without a message.
    const std::optional<std::string> name = m_commands.fileName(affixId);
    if (!name)
        return;
    // safeBaseName turns the stored name into the file name the dialog proposes.
    const QString path = askForFileToWrite(QString::fromStdString(AttachmentFiles::safeBaseName(*name)));
    if (path.isEmpty())
        return;
    start([this, affixId,
           file = path.toStdString()](const AttachmentProgress& p) { return m_commands.save(affixId, file, p); },
          [this](const AttachmentOutcome& o) {
              finish(nullptr, o);
              // Show where it went, where the desktop has a file manager.
              if (o.ok)
                  showFolder(QFileInfo(QString::fromStdString(o.path)).absolutePath());
          });
}

void AttachmentActions::update(CDosselaView* view, int affixId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // The lock is not held while the dialog is open; the row is read again after it.
    const std::optional<std::string> name = m_commands.fileName(affixId);
    if (!name)
        return;
    const QString path = askForFileToRead(QString::fromStdString(AttachmentFiles::safeBaseName(*name)));
    if (path.isEmpty())
        return;
    QPointer<CDosselaView> guarded(view);
    start([this, affixId,
           file = path.toStdString()](const AttachmentProgress& p) { return m_commands.replace(affixId, file, p); },
          [this, guarded](const AttachmentOutcome& o) { finish(guarded, o); });
}

void AttachmentActions::remove(CDosselaView* view, int affixId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    const std::optional<std::string> name = m_commands.fileName(affixId);
    // Without a name the question omits it; a long name is shortened with shortenText at a limit
    // of 40.
    if (!ask(name ? QStringLiteral("确认删除附件“%1”吗？").arg(QString::fromStdString(shortenText(*name, 40)))
                  : QStringLiteral("确认删除吗？")))
        return;
    QPointer<CDosselaView> guarded(view);
    start(
        [this, affixId](const AttachmentProgress& p) {
            // Deleting has no byte counts, so a fixed phase is reported before the remove call.
            p.tell(Phase::Deleting, 0, 0);
            return m_commands.remove(affixId);
        },
        [this, guarded](const AttachmentOutcome& o) { finish(guarded, o); });
}

void AttachmentActions::removeAll(CDosselaView* view, int nodeId)
{
    if (refuseWhileBusy() || !m_workspace.cabinet().isOpen())
        return;
    // Every file of the document goes.
    if (!ask(QStringLiteral("确认删除资料“%1”的全部附件吗？")
                 .arg(QString::fromStdString(quotedTitle(m_workspace.cabinet(), nodeId)))))
        return;
    QPointer<CDosselaView> guarded(view);
    start(
        [this, nodeId](const AttachmentProgress& p) {
            p.tell(Phase::Deleting, 0, 0);
            // All of the node's attachments are removed within one job, under the same busy flag
            // as a single removal.
            return m_commands.removeAll(nodeId);
        },
        [this, guarded](const AttachmentOutcome& o) { finish(guarded, o); });
}

} // namespace morvia
