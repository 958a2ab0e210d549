#pragma once
// Chooses the page generator for a request and runs it under the cabinet lock,
// after the Host check. Runs on the connection's thread.

#include "core/http/ResourceBundle.h"
#include "core/http/Responder.h"
#include "core/store/Cabinet.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace morvia {

enum class Route { Rss, RssList, Search, Dir, Sys, Img, Attach, Type, Print, Document, Count };

// Called with the upper-cased path (the feed-item route gets it as received);
// answers through the responder and returns nothing. A CppSQLite3Exception
// that escapes becomes the error page.
using PageGenerator = std::function<void(const std::string& path, Responder& out)>;

class Router
{
public:
    // notice: where a refused foreign Host is reported (may be empty).
    Router(Cabinet& cabinet, std::string resourceBase, NoticeSink notice);

    // A generator installed with underCabinetLock false runs without the
    // cabinet lock and takes it itself where it reads the cabinet: the feed
    // page downloads, and a download must not stall every other page.
    void setGenerator(Route route, PageGenerator generator, bool underCabinetLock = true);
    void route(const HttpRequest& request, Responder& out);

    // The headless server's mode for ordinary browsers: the built-in resources
    // are answered under kBrowserResourcePath, and pages are sent with their
    // resource and opening links rewritten to the server (pageForBrowser).
    // Call before the server starts. The window leaves it off: its view serves
    // "res:" itself and carries out the private links.
    void serveBrowsers(std::shared_ptr<const ResourceBundle> resources);

    // The first route marker the upper-cased path contains.
    static Route routeFor(const std::string& upperPath);
    // True for "localhost" and "127.0.0.1" (blanks and port removed, any case).
    static bool isLocalHost(const std::string& hostValue);

    Cabinet& cabinet() { return m_cabinet; }
    const std::string& resourceBase() const { return m_resourceBase; }

private:
    void dispatch(const HttpRequest& request, Responder& out);
    // Answers the error page and raises the notice for a Host other than the
    // local host; true when the request was refused.
    bool refuseForeignHost(const HttpRequest& request, Responder& out);
    void sendResource(const std::string& path, Responder& out);

    Cabinet& m_cabinet;
    std::string m_resourceBase;
    NoticeSink m_notice;
    std::array<PageGenerator, static_cast<size_t>(Route::Count)> m_generators;
    std::array<bool, static_cast<size_t>(Route::Count)> m_withoutLock{};
    std::shared_ptr<const ResourceBundle> m_browserResources;
};

// The executable's full path with every blank written as "%20"; built-in
// resources are linked as "res://" + base + "//" + name.
std::string resourceBaseFor(const std::string& executablePath);
std::string resourceLink(const std::string& resourceBase, const std::string& name);

} // namespace morvia
