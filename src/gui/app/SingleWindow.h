#pragma once
// One window per user: a later start hands its cabinet to the window already
// running (which opens it and comes to the front) and ends, instead of
// opening a second window on the same files. The two meet on a local socket
// that only this user may open; the settings folder is part of its name, so
// a program run with settings of its own (tests, a second profile) has its
// own window.

#include <QObject>
#include <QString>

class QLocalServer;

namespace morvia {

class SingleWindow : public QObject
{
    Q_OBJECT

public:
    explicit SingleWindow(QObject* parent = nullptr);

    static QString serverName();
    // A later start: gives the running window `file` (absolute; empty for a
    // start without one) and waits for its answer. False when no window
    // answers (none runs, or it did not take the file in time).
    static bool handOver(const QString& file, int timeoutMs = 10000);
    // The running window listens; false when it could not.
    bool listen();

signals:
    // A later start's file (empty: it was started without one).
    void fileReceived(const QString& file);

private:
    QLocalServer* m_server = nullptr;
};

} // namespace morvia
