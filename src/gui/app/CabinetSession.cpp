/*
 * Owns the cabinet the window works on: creating, choosing, opening, restoring from a backup copy,
 * and compacting. Each call that replaces the cabinet runs the same guards in order: the
 * mayReplace veto, waiting for attachment work to go idle, and stopping the BackupThread. Only
 * then is the cabinet closed or reopened, and backups are restarted for whatever is open
 * afterwards. m_path holds the absolute path of a writable cabinet opened here and stays empty for
 * a read-only one. That empty path turns off automatic copies, copies before a change, and
 * restoring. Slow file work runs on a pool thread through waitPainting, so the window keeps
 * repainting while user input is held back. The askYesNo, tell, chooseBackup and mayReplace
 * callbacks, when set, replace the built-in dialogs or add a veto.
 */
#include "gui/app/CabinetSession.h"

#include "core/backup/BackupThread.h"
#include "core/backup/CabinetBackup.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetFileLock.h"
#include "core/workspace/History.h"
#include "core/workspace/Startup.h"
#include "core/workspace/Workspace.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/QtSettings.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace morvia {

// The window becomes the QObject parent, so Qt deletes the session with the window. The referenced
// workspace, settings, history and attachments must outlive it.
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

// The backup thread goes (and is joined) before what it reports to.
CabinetSession::~CabinetSession() = default;

namespace {

// Runs work on a pool thread while the window keeps painting; returns its result.
template <typename Work>
auto waitPainting(Work work)
{
    // The work is moved onto Qt's global thread pool. Anything it captures must stay valid there,
    // which is why callers capture by value.
    QFuture<decltype(work())> future = QtConcurrent::run(std::move(work));
    if (!future.isFinished()) {
        QFutureWatcher<decltype(work())> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // The check is repeated after the watcher is attached, so the loop is entered only while
        // the work is still running and never waits for a finish that already happened.
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return future.result();
}

} // namespace

bool CabinetSession::ask(const QString& question)
{
    // When the askYesNo callback is set, it answers instead of the message box.
    if (askYesNo)
        return askYesNo(question);
    return QMessageBox::question(m_window, QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void CabinetSession::inform(const QString& message)
{
    if (tell)
        tell(message);
    else
        QMessageBox::information(m_window, QStringLiteral("Morvia"), message);
}

void CabinetSession::startBackups()
{
    // The old thread is destroyed before anything else, so at most one BackupThread exists. With
    // an empty m_path, no automatic copies run at all.
    m_backups.reset();
    if (m_path.isEmpty())
        return;
    const std::string path = m_path.toStdString();
    // The callback copies status and text by value and queues the emit onto this object's thread.
    // The signals therefore reach the window on its own thread, whichever thread reports. Statuses
    // other than Made and Failed emit nothing.
    m_backups = std::make_unique<BackupThread>(path, backupSetupFor(path, m_settings), [this](const BackupResult& r) {
        const QString text = QString::fromStdString(r.status == BackupStatus::Made ? r.path : r.error);
        const BackupStatus status = r.status;
        QMetaObject::invokeMethod(
            this,
            [this, status, text] {
                if (status == BackupStatus::Made)
                    emit backupMade(text);
                else if (status == BackupStatus::Failed)
                    emit backupFailed(text);
            },
            Qt::QueuedConnection);
    });
}

bool CabinetSession::backupBeforeChange()
{
    // With no writable cabinet opened here, there is nothing to copy, and the change may go ahead.
    if (m_path.isEmpty() || !m_workspace.cabinet().isOpen())
        return true;
    const std::string path = m_path.toStdString();
    const BackupSetup setup = backupSetupFor(path, m_settings);
    // backupIfDue decides from kBackupAgeBeforeChange whether a new copy is needed. A "not due"
    // result counts as success just like a made copy.
    const BackupResult result =
        waitPainting([path, setup] { return backupIfDue(path, kBackupAgeBeforeChange, setup); });
    if (result.status != BackupStatus::Failed)
        return true;
    // Only a failed copy asks the user. The answer decides whether the destructive change
    // proceeds.
    return ask(QStringLiteral("备份资料柜失败：%1\n仍然继续吗？").arg(QString::fromStdString(result.error)));
}

QString CabinetSession::runChooser(const std::vector<BackupEntry>& copies)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(QStringLiteral("从备份恢复"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("选择要恢复的备份（当前的资料柜会先备份）："), &dialog));
    auto* list = new QTreeWidget(&dialog);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("日期"), QStringLiteral("大小"), QStringLiteral("说明")});
    const QLocale locale;
    for (const BackupEntry& e : copies) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(e.date));
        item->setText(1, locale.formattedDataSize(static_cast<qint64>(e.size)));
        item->setText(2, e.beforeRestore ? QStringLiteral("恢复前的资料柜") : QString());
        // The full path of the copy is kept in column 0's UserRole and is what the dialog returns.
        // The date and size are only shown.
        item->setData(0, Qt::UserRole, QString::fromStdString(e.path));
        item->setToolTip(0, QString::fromStdString(e.path));
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The first row is preselected, so Enter or the restore button work at once. The caller
    // guarantees the list is not empty.
    list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("恢复"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(460, 320);
    // Cancel, or no current row, returns an empty string, which restoreFromBackup treats as
    // abandoning.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return QString();
    return list->currentItem()->data(0, Qt::UserRole).toString();
}

void CabinetSession::restoreFromBackup()
{
    if (m_path.isEmpty() || !m_workspace.cabinet().isOpen())
        return;
    // A local copy is taken because open() below rewrites m_path.
    const QString path = m_path;
    const BackupSetup setup = backupSetupFor(path.toStdString(), m_settings);
    const std::vector<BackupEntry> copies = listBackups(setup.folder);
    if (copies.empty()) {
        inform(QStringLiteral("资料柜“%1”还没有备份。备份保存在：%2")
                   .arg(QFileInfo(path).fileName(), QString::fromStdString(setup.folder)));
        return;
    }
    // When the chooseBackup callback is set, it picks the copy instead of runChooser's dialog.
    const QString chosen = chooseBackup ? chooseBackup(copies) : runChooser(copies);
    if (chosen.isEmpty())
        return;
    // The date shown in the messages is found by matching the chosen path. It stays empty if the
    // path matches no listed copy; if several match, the last one wins.
    QString date;
    for (const BackupEntry& e : copies)
        if (QString::fromStdString(e.path) == chosen)
            date = QString::fromStdString(e.date);
    if (!ask(QStringLiteral("用 %1 的备份替换资料柜“%2”吗？替换前会先备份现在的资料柜。")
                 .arg(date, QFileInfo(path).fileName())))
        return;
    // A false from mayReplace aborts before anything has been closed, so the open cabinet is
    // untouched.
    if (mayReplace && !mayReplace())
        return;
    // Nothing may use the file while it is replaced.
    m_attachments.waitForIdle();
    // The automatic-copy thread is stopped before the cabinet closes, so no copy runs against the
    // file being replaced.
    m_backups.reset();
    m_workspace.cabinet().close();
    // The backup and target paths are captured as std::string values for the pool thread.
    const RestoreResult result = waitPainting([backup = chosen.toStdString(), target = path.toStdString(), setup] {
        return restoreBackup(backup, target, setup);
    });
    // Opened again either way: a failed restore left the file as it was.
    open(path);
    // previousCopy names the copy of the pre-restore cabinet that restoreBackup made.
    if (result.restored)
        inform(QStringLiteral("已用 %1 的备份恢复资料柜。恢复前的资料柜保存为：%2")
                   .arg(date, QString::fromStdString(result.previousCopy)));
    else
        inform(QStringLiteral("恢复失败：%1").arg(QString::fromStdString(result.error)));
}

void CabinetSession::createNew()
{
    // An empty preference folder lets QFileDialog choose its own starting folder.
    QFileDialog dialog(m_window, QString(), cabinetFolder(), QStringLiteral("资料柜文件 (*.fly)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("fly"));
    // Setting DontConfirmOverwrite to false makes the dialog itself ask before an existing file
    // can be picked.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // A file confirmed for replacing is still never one that is in use.
    CabinetFileLock replaced;
    if (QFileInfo::exists(path)) {
        // m_path is absolute, so the chosen file is compared in absolute form. The open cabinet
        // can never be overwritten with a new one.
        if (QFileInfo(path).absoluteFilePath() == m_path) {
            inform(QStringLiteral("资料柜“%1”正在使用，不能用新的资料柜替换它。").arg(QFileInfo(path).fileName()));
            return;
        }
        // The lock is held from here until after createCabinetFile, so another program cannot open
        // the file while it is being overwritten. InUse means someone else already holds it.
        if (replaced.take(path.toStdString()) == CabinetFileLock::Outcome::InUse) {
            inform(QString::fromStdString(Cabinet::inUseNotice(path.toStdString(), Cabinet::kReplaceInUseNotice)));
            return;
        }
    }
    if (mayReplace && !mayReplace())
        return;
    const bool made = createCabinetFile(path.toStdString());
    // The lock is released whether or not creation succeeded, and before the new file is opened.
    replaced.release();
    if (!made)
        return;
    m_workspace.cabinet().setOpenFlag(true);
    if (!open(path))
        return;
    // created is emitted only when the new cabinet was also opened successfully.
    emit created(path);
}

QString CabinetSession::cabinetFolder() const
{
    // The preferences' default folder for cabinets; the dialog's own choice without one.
    return m_settings.qsettings().value(QStringLiteral("setting/CabinetFolder")).toString();
}

void CabinetSession::choose()
{
    const QString path =
        QFileDialog::getOpenFileName(m_window, QString(), cabinetFolder(), QStringLiteral("资料柜文件 (*.fly)"));
    if (!path.isEmpty())
        open(path);
}

bool CabinetSession::open(const QString& path)
{
    if (mayReplace && !mayReplace())
        return false;
    // Attachment work on a pool thread still uses the cabinet being replaced.
    m_attachments.waitForIdle();
    // Opening changes the current folder: the copies need the whole path.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The current cabinet's copies stop before it is replaced. A failed open restarts them in the
    // branch below.
    m_backups.reset();
    // The first attempt opens for writing. If the cabinet reports it was refused because another
    // program writes it, the user is offered a read-only retry, which passes true.
    bool done = morvia::openCabinet(m_workspace.state(), m_history, m_settings, path.toStdString());
    // Another program writes it (its notice is shown): it may still be read.
    if (!done && m_workspace.cabinet().openRefusedInUse()
        && ask(QStringLiteral("是否以只读方式打开资料柜“%1”？只读时可以阅读和搜索，不能修改。")
                   .arg(QFileInfo(path).fileName())))
        done = morvia::openCabinet(m_workspace.state(), m_history, m_settings, path.toStdString(), true);
    if (!done) {
        // The backups stopped above are restarted, but only if the previous cabinet is still open
        // and writable.
        if (m_workspace.cabinet().isOpen() && !m_path.isEmpty())
            startBackups(); // the cabinet open before stays open
        return false;
    }
    // A read-only cabinet gets an empty m_path, so startBackups, backupBeforeChange and
    // restoreFromBackup all do nothing for it.
    m_path = m_workspace.cabinet().isReadOnly() ? QString() : absolute;
    startBackups();
    emit opened();
    return true;
}

void CabinetSession::compact()
{
    // The question comes first, and short-circuiting means the pre-change copy is made only after
    // a yes. A failed copy that the user declines to ignore also stops here.
    if (!ask(QString::fromUtf8(kCompactQuestion)) || !backupBeforeChange())
        return;
    // An attachment being read keeps a statement open, which VACUUM refuses.
    m_attachments.waitForIdle();
    // The busy scope covers the whole compaction and ends when the function returns.
    Workspace::BusyScope busy(m_workspace);
    CompactionUi ui;
    ui.askYesNo = [this](const std::string& question) { return ask(QString::fromStdString(question)); };
    ui.message = [this](const std::string& message) { inform(QString::fromStdString(message)); };
    // compactCabinet calls pump during its work, so the window repaints while user input stays
    // blocked.
    ui.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    morvia::compactCabinet(m_workspace.cabinet(), ui);
}

} // namespace morvia
