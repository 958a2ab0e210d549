/*
 * Serves built-in resources from the Qt resource tree under ":/res" to "res:" requests and refuses
 * every "morvia:" request. resourceName strips the resource base from a URL's path, resourceIndex
 * maps that name case-insensitively to a resource path, and requestStarted replies with the file's
 * bytes and a type chosen by the name. builtInResources reads the same tree into a ResourceBundle
 * for use without a browser.
 */
#include "gui/view/ResSchemeHandler.h"

#include "core/http/ResourceBundle.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace morvia {
namespace {

const QHash<QString, QString>& resourceIndex()
{
    // Lower-cased name -> Qt resource path: pages ask for names in any case.
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> h;
        QDirIterator it(QStringLiteral(":/res"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key is lower-cased so "T0.HTML" and "t0.html" find one file.
            h.insert(path.mid(6).toLower(), path); // after ":/res/"
        }
        return h;
    }();
    return index;
}

} // namespace

ResSchemeHandler::ResSchemeHandler(QString resourceBase, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_resourceBase(std::move(resourceBase))
{
}

void ResSchemeHandler::registerSchemes()
{
    QWebEngineUrlScheme res("res");
    res.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local access: pictures the editor shows from files ("file:" addresses).
    res.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                 | QWebEngineUrlScheme::LocalAccessAllowed);
    // Registration must come before the application object; schemes registered later are not known
    // to the engine.
    QWebEngineUrlScheme::registerScheme(res);
    QWebEngineUrlScheme morvia("morvia");
    morvia.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    morvia.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(morvia);
}

QString ResSchemeHandler::resourceName(const QUrl& url, const QString& resourceBase)
{
    QString path = url.path(QUrl::FullyDecoded);
    // The path was fully decoded, so the base is decoded too: "%20" in the base must match the
    // blank in the path.
    const QString base = QUrl::fromPercentEncoding(resourceBase.toUtf8());
    if (path.startsWith(base))
        path = path.mid(base.size());
    else if (int at = path.lastIndexOf(QStringLiteral("//")); at >= 0)
        path = path.mid(at + 2);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

QString ResSchemeHandler::resourcePath(const QString& name)
{
    return resourceIndex().value(name.toLower());
}

std::shared_ptr<const ResourceBundle> ResSchemeHandler::builtInResources()
{
    auto bundle = std::make_shared<ResourceBundle>();
    QDirIterator it(QStringLiteral(":/res"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Names here keep their case and the ":/res/" prefix is dropped; files that cannot be
        // opened are skipped.
        bundle->add(path.mid(6).toStdString(), std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
    return bundle;
}

void ResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString name = resourceName(job->requestUrl(), m_resourceBase);
    const QString path = resourcePath(name);
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // Parented to the job, so the buffer is freed with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArray(resourceContentType(name.toStdString())), buffer);
}

void RefusingSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

} // namespace morvia
