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
    void compact();

    // Asked before another cabinet replaces the open one; false keeps it
    // (the window settles its unsaved edits here).
    std::function<bool()> mayReplace;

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
