#pragma once
// The attachment links of a document page (add, open, save, replace, delete,
// delete all), carried out for the command layer. Dialogs and the question
// run on the window's thread without the cabinet lock; the work itself
// (reading, hashing, encoding, writing files, the engine) runs on a pool
// thread through AttachmentCommands, which takes the cabinet lock for engine
// work only, so pages keep coming while a large file goes in or out. Progress
// shows in status pane 2; one job runs at a time.
//
// Threads: every member is called on the window's thread. The running job
// uses the workspace's cabinet: whoever closes or replaces the cabinet calls
// waitForIdle() first.

#include "core/attachments/AttachmentCommands.h"
#include "core/attachments/AttachmentFiles.h"
#include "core/store/AttachmentProgress.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

class QWidget;

namespace morvia {

class CDosselaView;
class PageServices;
class Workspace;

class AttachmentActions : public QObject
{
    Q_OBJECT

public:
    AttachmentActions(Workspace& workspace, PageServices& pages, QWidget* dialogParent, QObject* parent = nullptr);
    ~AttachmentActions() override;

    // view: the page the link came from, reloaded when the table changed.
    void attach(CDosselaView* view, int nodeId);
    void open(int affixId);
    void save(int affixId);
    void update(CDosselaView* view, int affixId);
    void remove(CDosselaView* view, int affixId);
    void removeAll(CDosselaView* view, int nodeId);

    bool busy() const { return m_busy; }
    // Blocks until the running job has ended (its notice follows through the
    // event loop). Before the cabinet is closed, replaced or compacted.
    void waitForIdle();

    // Seams for tests; by default the file dialogs, the window's Yes/No box
    // and the desktop's opener (xdg-open).
    std::function<QString(const QString& proposedName)> chooseFileToRead; // "" = cancelled
    std::function<QString(const QString& proposedName)> chooseFileToWrite;
    std::function<bool(const QString& question)> confirm;
    std::function<bool(const QUrl& url)> openUrl;

    static QString noProgramNotice();

    // Hands a file to the program the desktop sets for its type; false when
    // there is none or it did not start. Also for outside files of pages.
    bool openWithProgram(const QString& path);
    // Shows a folder in the desktop's file manager, where there is one.
    bool showFolder(const QString& folder);

signals:
    // After a job's notice and reload.
    void jobFinished(bool ok);

private:
    using Job = std::function<AttachmentOutcome(const AttachmentProgress&)>;
    using Done = std::function<void(const AttachmentOutcome&)>;

    bool refuseWhileBusy();
    void start(Job job, Done done);
    void report(AttachmentProgress::Phase phase, int64_t done, int64_t total);
    void finish(CDosselaView* view, const AttachmentOutcome& outcome);
    bool launch(const QUrl& url);
    void openWithDesktop(const QString& path);
    QString askForFileToRead(const QString& proposedName);
    QString askForFileToWrite(const QString& proposedName);
    bool ask(const QString& question);

    Workspace& m_workspace;
    PageServices& m_pages;
    QPointer<QWidget> m_dialogParent;
    AttachmentFiles m_files;
    AttachmentCommands m_commands;
    QFuture<AttachmentOutcome> m_running;
    bool m_busy = false;
    std::atomic<int> m_percent{-1};
};

} // namespace morvia
