// A stand-in for the desktop portal's screenshot interface on a private test
// bus. Usage: fake_screenshot_portal RESPONSE [URI]
// Every Screenshot call is answered with the Response signal carrying
// RESPONSE and, when given, the URI; the signal goes out before the method's
// reply, as a quick portal may send it. Each call's options are printed as
// one line on standard output; "ready" follows the name registration.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

class FakeScreenshot : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    FakeScreenshot(uint response, QString uri)
        : m_response(response)
        , m_uri(std::move(uri))
    {
    }

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options)
    {
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        QString sender = message().service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

        std::printf("call parent=%s token=%s modal=%s interactive=%s\n", qPrintable(parentWindow),
                    token.isEmpty() ? "missing" : "given",
                    options.value(QStringLiteral("modal")).toBool() ? "true" : "false",
                    options.value(QStringLiteral("interactive")).toBool() ? "true" : "false");
        std::fflush(stdout);

        QVariantMap results;
        if (!m_uri.isEmpty())
            results.insert(QStringLiteral("uri"), m_uri);
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << QVariant::fromValue(m_response) << results;
        connection().send(signal);
        return QDBusObjectPath(path);
    }

private:
    uint m_response;
    QString m_uri;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: fake_screenshot_portal RESPONSE [URI]\n");
        return 2;
    }
    FakeScreenshot portal(args[1].toUInt(), args.value(2));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake_screenshot_portal: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeScreenshotPortal.moc"
