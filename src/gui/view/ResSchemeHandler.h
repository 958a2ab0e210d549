#pragma once
// Serves the program's built-in resources for "res:" addresses
// ("res://" + resource base + "//" + name), and refuses every "morvia:"
// sub-resource (a private link runs only as a navigation the view accepts).

#include "core/http/ResourceBundle.h"

#include <QWebEngineUrlSchemeHandler>

#include <memory>

namespace morvia {

class ResSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit ResSchemeHandler(QString resourceBase, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // Registers the "res" and "morvia" schemes; call before the application object exists.
    static void registerSchemes();
    // The resource name a "res:" URL asks for ("t0.html", "sysimage/emot/1.gif").
    static QString resourceName(const QUrl& url, const QString& resourceBase);
    // The Qt resource path of a name (case-insensitive), empty when unknown.
    static QString resourcePath(const QString& name);
    // Every built-in resource, read into memory for the headless server.
    // Needs no application object.
    static std::shared_ptr<const ResourceBundle> builtInResources();

private:
    QString m_resourceBase;
};

class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace morvia
