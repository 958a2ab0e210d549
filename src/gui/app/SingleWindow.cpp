#include "gui/app/SingleWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace morvia {
namespace {

// A request is one line: the file in UTF-8; the answer is "ok".
constexpr qsizetype kMaxRequest = 64 * 1024;

} // namespace

SingleWindow::SingleWindow(QObject* parent)
    : QObject(parent)
{
}

QString SingleWindow::serverName()
{
    const QByteArray settings =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).absolutePath().toUtf8();
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(settings, QCryptographicHash::Sha256).toHex().left(12));
    const QString name = QStringLiteral("morvia-%1-%2").arg(::getuid()).arg(key);
    // The runtime folder is the user's own; QLocalServer's default is the shared /tmp.
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    return name;
}

bool SingleWindow::handOver(const QString& file, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(file.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The window answers once it has taken the request.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleWindow::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName();
    if (!m_server->listen(name)) {
        // A window that crashed leaves its socket behind; nobody answered on
        // it (handOver failed), so it may go.
        QLocalServer::removeServer(name);
        if (!m_server->listen(name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxRequest)
                        socket->abort();
                    return;
                }
                const QString file = QString::fromUtf8(socket->readLine(kMaxRequest)).trimmed();
                socket->write("ok\n");
                socket->flush();
                emit fileReceived(file);
            });
        }
    });
    return true;
}

} // namespace morvia
