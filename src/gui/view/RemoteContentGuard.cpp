/*
 * Refuses the network requests that pages of the local server make to any other address, unless
 * the page's key was allowed. isOurPage recognises the server by scheme, a loopback host and the
 * port serverPort reports; keyOf folds a document and its print page into one key held in
 * m_allowed. Tab navigations and non-network schemes are let through untouched.
 */
#include "gui/view/RemoteContentGuard.h"

#include <QRegularExpression>
#include <QWebEngineUrlRequestInfo>

namespace morvia {

RemoteContentGuard::RemoteContentGuard(std::function<int()> serverPort, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_serverPort(std::move(serverPort))
{
}

bool RemoteContentGuard::isOurPage(const QUrl& url) const
{
    // While the port is 0 no address counts as ours, so nothing is blocked before the server runs.
    const int port = m_serverPort ? m_serverPort() : 0;
    const QString host = url.host().toLower();
    return port > 0 && url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")) && url.port() == port;
}

QString RemoteContentGuard::keyOf(const QUrl& page) const
{
    // A document and its print page share the person's answer.
    static const QRegularExpression document(QStringLiteral("^/(?:PRINT/)?(\\d+)$"));
    const QString path = page.path();
    // "/12" and "/PRINT/12" both give "doc:12"; any other page keys on path and query, such as
    // "/feed?id=3".
    if (const QRegularExpressionMatch m = document.match(path); m.hasMatch())
        return QStringLiteral("doc:") + m.captured(1);
    return path + QLatin1Char('?') + page.query();
}

void RemoteContentGuard::allow(const QUrl& page)
{
    // Addresses outside the local server are ignored, so m_allowed only holds keys of our pages.
    if (isOurPage(page))
        m_allowed.insert(keyOf(page));
}

bool RemoteContentGuard::isAllowed(const QUrl& page) const
{
    return m_allowed.contains(keyOf(page));
}

void RemoteContentGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    const QUrl page = info.firstPartyUrl();
    const QUrl request = info.requestUrl();
    // Requests from outside pages, and our pages' requests to our own server, pass.
    if (!isOurPage(page) || isOurPage(request))
        return;
    // Only the network is kept back; the other schemes have their own rules.
    static const QStringList network = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                        QStringLiteral("wss"), QStringLiteral("ftp")};
    if (!network.contains(request.scheme()))
        return;
    if (isAllowed(page))
        return;
    info.block(true);
    emit blocked(page, request);
}

} // namespace morvia
