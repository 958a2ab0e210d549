#pragma once
// A picture of the screen from the XDG desktop portal
// (org.freedesktop.portal.Screenshot), the only way to see other programs'
// windows in a Wayland session. The portal and its desktop backend belong to
// the session: we only call them. One request per object; the answer comes
// back through `finished`, always exactly once.
//
// The portal's answer is outside input: only a file:// URI naming a regular
// file is read, through QImageReader under its allocation limit.

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

namespace morvia {

class ScreenshotPortal : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Picture, Cancelled, Unsupported };
    Q_ENUM(Outcome)

    // Largest decoded picture accepted, in MiB (several large screens fit).
    static constexpr int kAllocationLimitMiB = 512;

    explicit ScreenshotPortal(const QDBusConnection& bus, QObject* parent = nullptr);

    // Asks for a non-interactive, modal picture of the whole desktop.
    // `parentWindow` is the portal's window identifier ("" for none).
    void request(const QString& parentWindow = QString());
    // How long the answer may take (the portal may ask the person first).
    void setResponseTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }

    // The picture a portal URI names, or a null image when the URI is not a
    // local file:// URI of a readable regular file holding a picture.
    static QImage readPicture(const QString& uri);

signals:
    void finished(morvia::ScreenshotPortal::Outcome outcome, const QImage& picture);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void finish(Outcome outcome, const QImage& picture = QImage());
    bool listenOn(const QString& path);
    void stopListening();

    QDBusConnection m_bus;
    QString m_requestPath;
    QTimer m_timeout;
    bool m_started = false;
    bool m_done = false;
};

} // namespace morvia
