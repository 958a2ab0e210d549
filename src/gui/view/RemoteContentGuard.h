#pragma once
// Keeps pages of the local server from reaching other hosts, as mail
// programs keep remote pictures back: a stored body, title or feed item may
// carry a picture whose only use is to tell its sender when the cabinet is
// read. Every request a page of our server makes to anything but our server
// is refused, unless the person asked to see a document's (or a feed page's)
// remote pictures; listings never load them. Navigations of the tab itself
// are not requests of the page and pass (the view decides about those).
//
// Installed on the window's browser profile; runs on the UI thread.

#include <QSet>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace morvia {

class RemoteContentGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    // `serverPort` gives the local server's port (0 while there is none).
    explicit RemoteContentGuard(std::function<int()> serverPort, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Whether `url` is a page of the local server.
    bool isOurPage(const QUrl& url) const;
    // Lets the page at `url` (a document's print page and the document
    // itself count as one) load remote content from now on.
    void allow(const QUrl& page);
    bool isAllowed(const QUrl& page) const;

signals:
    // A request of `page` to another host was refused.
    void blocked(const QUrl& page, const QUrl& request);

private:
    QString keyOf(const QUrl& page) const;

    std::function<int()> m_serverPort;
    QSet<QString> m_allowed;
};

} // namespace morvia
