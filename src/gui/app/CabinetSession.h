#pragma once
// The cabinet the window works on: creating a new one, choosing and opening
// one (the history and the shared state follow), and compacting it. Before
// the cabinet is replaced or compacted, attachment work still using it ends.
// The window hears of it through signals.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace morvia {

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

    // Asks for a new file, creates the cabinet there and opens it.
    void createNew();
    // Asks for a cabinet file and opens it.
    void choose();
    bool open(const QString& path);
    // Asks first (it rewrites the whole file and may take minutes).
    void compact();
    static constexpr const char* kCompactQuestion =
        "整理数据库会重写整个资料柜文件，资料多时需要几分钟，期间不能编辑。现在开始整理吗？";

    // Asked before another cabinet replaces the open one; false keeps it
    // (the window settles its unsaved edits here).
    std::function<bool()> mayReplace;
    // Seam: the Yes/No questions of compaction.
    std::function<bool(const QString& question)> askYesNo;

signals:
    void opened();
    void created(const QString& path);

private:
    Workspace& m_workspace;
    QtSettings& m_settings;
    History& m_history;
    AttachmentActions& m_attachments;
    QWidget* m_window;
};

} // namespace morvia
