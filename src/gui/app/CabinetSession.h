#pragma once
// The cabinet the window works on: creating a new one, choosing and opening
// one (the history and the shared state follow), and compacting it. Before
// the cabinet is replaced or compacted, attachment work still using it ends.
// The window hears of it through signals.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace morvia {

struct BackupEntry;
class BackupThread;
class AttachmentActions;
class History;
class QtSettings;
class Workspace;

class CabinetSession : public QObject
{
    Q_OBJECT

public:
    CabinetSession(Workspace& workspace, QtSettings& settings, History& history, AttachmentActions& attachments,
                   QWidget* window);
    ~CabinetSession() override;

    // (Re)starts the automatic copies of the open cabinet with the settings
    // as they are now.
    void startBackups();

    // Asks for a new file, creates the cabinet there and opens it.
    void createNew();
    // Asks for a cabinet file and opens it.
    void choose();
    bool open(const QString& path);
    // Asks first (it rewrites the whole file and may take minutes).
    void compact();
    static constexpr const char* kCompactQuestion =
        "整理数据库会重写整个资料柜文件，资料多时需要几分钟，期间不能编辑。现在开始整理吗？";

    // Before a change that deletes much (a folder deleted or emptied,
    // compaction): a copy of the cabinet when the newest is an hour old,
    // waited for with the window painting. False when the copy failed and
    // the person chose not to go on.
    bool backupBeforeChange();
    // 从备份恢复…: chooses one of the cabinet's copies; the cabinet as it is
    // is copied first, then the chosen copy replaces it and is opened.
    void restoreFromBackup();
    // The open cabinet's absolute path (empty when none was opened here).
    const QString& cabinetPath() const { return m_path; }

    // Asked before another cabinet replaces the open one; false keeps it
    // (the window settles its unsaved edits here).
    std::function<bool()> mayReplace;
    // Seam: the Yes/No questions of compaction.
    std::function<bool(const QString& question)> askYesNo;
    // Seams: the choice among the copies (a path, or empty), and messages.
    std::function<QString(const std::vector<BackupEntry>& copies)> chooseBackup;
    std::function<void(const QString& message)> tell;

signals:
    void opened();
    // An automatic copy failed (the text says why) or was made (its path).
    void backupFailed(const QString& text);
    void backupMade(const QString& path);
    void created(const QString& path);

private:
    QString cabinetFolder() const;
    bool ask(const QString& question);
    void inform(const QString& message);
    QString runChooser(const std::vector<BackupEntry>& copies);

    Workspace& m_workspace;
    QtSettings& m_settings;
    History& m_history;
    AttachmentActions& m_attachments;
    QWidget* m_window;
    QString m_path;
    std::unique_ptr<BackupThread> m_backups;
};

} // namespace morvia
