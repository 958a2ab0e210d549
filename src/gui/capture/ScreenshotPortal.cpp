/*
 * Gets a screenshot from the desktop portal over D-Bus and reports it through a single `finished`
 * signal. request() subscribes to Response on the request path it predicts, then calls Screenshot
 * asynchronously, and moves the subscription if the call's reply names another path. onResponse
 * maps the portal's code to an outcome and loads the file through readPicture. The call's reply,
 * the timer and the response all end in finish, which emits only the first time.
 */
#include "gui/capture/ScreenshotPortal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

ScreenshotPortal::ScreenshotPortal(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    m_timeout.setSingleShot(true);
    // Two minutes by default, since the portal may ask the person first; a timeout reports
    // Unsupported unless an answer has already been handled.
    m_timeout.setInterval(120000);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(Outcome::Unsupported); });
}

void ScreenshotPortal::request(const QString& parentWindow)
{
    if (m_started)
        return;
    m_started = true;
    if (!m_bus.isConnected()) {
        // Reported from the event loop, like every other answer.
        QMetaObject::invokeMethod(
            this, [this] { finish(Outcome::Unsupported); }, Qt::QueuedConnection);
        return;
    }

    // The portal names the request object after our bus name and this token;
    // listening there before the call means a quick answer is not missed.
    const QString token = QStringLiteral("morvia%1").arg(QRandomGenerator::global()->generate());
    QString sender = m_bus.baseService();
    // The unique bus name loses its leading colon and its dots become underscores: ":1.42" gives
    // "1_42", so the path ends in "/request/1_42/morvia" followed by the random number.
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenOn(kObject + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    // A non-interactive request asks for the picture without offering the person changes to it
    // first.
    options.insert(QStringLiteral("interactive"), false);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenshot, QStringLiteral("Screenshot"));
    call << parentWindow << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            finish(Outcome::Unsupported);
            return;
        }
        // Older portals choose the path themselves.
        const QString handle = reply.value().path();
        // Nothing changes when the answer was already handled or the returned handle matches the
        // predicted path; otherwise the subscription moves, and a failed connect ends as
        // Unsupported.
        if (!m_done && handle != m_requestPath) {
            stopListening();
            if (!listenOn(handle))
                finish(Outcome::Unsupported);
        }
    });
    m_timeout.start();
}

bool ScreenshotPortal::listenOn(const QString& path)
{
    m_requestPath = path;
    return m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
}

void ScreenshotPortal::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void ScreenshotPortal::onResponse(uint response, const QVariantMap& results)
{
    if (m_done)
        return;
    // Portal response codes: 0 is success, 1 means the person cancelled, and any other value means
    // the request ended some other way. A success whose uri cannot be read still counts as
    // Unsupported.
    switch (response) {
    case 0: {
        const QImage picture = readPicture(results.value(QStringLiteral("uri")).toString());
        finish(picture.isNull() ? Outcome::Unsupported : Outcome::Picture, picture);
        break;
    }
    case 1:
        finish(Outcome::Cancelled);
        break;
    default:
        finish(Outcome::Unsupported);
        break;
    }
}

void ScreenshotPortal::finish(Outcome outcome, const QImage& picture)
{
    if (m_done)
        return;
    // Marked done first, so a later reply, timeout or Response arriving after this call is
    // dropped.
    m_done = true;
    m_timeout.stop();
    stopListening();
    emit finished(outcome, picture);
}

QImage ScreenshotPortal::readPicture(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return QImage();
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return QImage();

    // Opened without blocking and checked on the open descriptor: a FIFO or a
    // device named by the answer is refused instead of hanging the window.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QImage();
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QImage();
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; only a failed open
    // leaves it to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QImage();
    }
    QImageReader reader(&file);
    // A picture whose decoding would need more than this limit is not read; read() then returns a
    // null image, which onResponse reports as Unsupported.
    reader.setAllocationLimit(kAllocationLimitMiB);
    QImage picture = reader.read();
    return picture;
}

} // namespace morvia
