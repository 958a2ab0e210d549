#pragma once
// What a browser tab needs from the window that holds it: the shared browser
// profile, the workspace (addresses of the local content server, the title
// map) and a way to open a new tab for a new-window request. Handed to each
// view at construction; the view never reaches into the window.

#include "core/workspace/Workspace.h"

#include <QString>

#include <functional>

class QWebEngineProfile;

namespace morvia {

class CDosselaView;
class RemoteContentGuard;
struct PendingPage;

struct ViewContext
{
    QWebEngineProfile* profile = nullptr;
    // Keeps remote content of our pages back until the person asks for it.
    RemoteContentGuard* remoteGuard = nullptr;
    Workspace* workspace = nullptr;
    // The executable's path with blanks as "%20" (see resourceBaseFor).
    QString resourceBase;
    // Opens a tab for a page's new-window request and returns it.
    std::function<CDosselaView*(const PendingPage&)> openWindow;

    QString resourceUrl(const QString& name) const
    {
        return QStringLiteral("res://") + resourceBase + QStringLiteral("//") + name;
    }
    QString pageUrl(PageRoute route, int id = 0) const { return QString::fromStdString(workspace->pageUrl(route, id)); }
};

} // namespace morvia
