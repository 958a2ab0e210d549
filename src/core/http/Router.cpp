#include "core/http/Router.h"

#include "core/http/HttpResponse.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Transaction.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

#include <strings.h>

#include <cstdio>
#include <exception>
#include <optional>

namespace morvia {

std::string resourceBaseFor(const std::string& executablePath)
{
    return replaceAll(executablePath, " ", "%20");
}

std::string resourceLink(const std::string& resourceBase, const std::string& name)
{
    return "res://" + resourceBase + "//" + name;
}

Router::Router(Cabinet& cabinet, std::string resourceBase, NoticeSink notice)
    : m_cabinet(cabinet)
    , m_resourceBase(std::move(resourceBase))
    , m_notice(std::move(notice))
{
}

void Router::setGenerator(Route route, PageGenerator generator, bool underCabinetLock)
{
    m_generators[static_cast<size_t>(route)] = std::move(generator);
    m_withoutLock[static_cast<size_t>(route)] = !underCabinetLock;
}

Route Router::routeFor(const std::string& p)
{
    // Markers are searched anywhere in the path, in this order.
    static const std::pair<const char*, Route> markers[] = {
        {"/RSS/", Route::Rss},       {"/RSSLIST", Route::RssList}, {"/SEARCH/", Route::Search},
        {"/DIR/", Route::Dir},       {"/SYS/", Route::Sys},        {"/IMG/", Route::Img},
        {"/ATTACH/", Route::Attach}, {"/TYPE/", Route::Type},      {"/PRINT/", Route::Print},
    };
    for (const auto& [marker, route] : markers)
        if (p.find(marker) != std::string::npos)
            return route;
    return Route::Document;
}

bool Router::isLocalHost(const std::string& value)
{
    std::string host;
    for (char c : value)
        if (c != ' ' && c != '\t')
            host.push_back(c);
    size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.erase(colon);
    return strcasecmp(host.c_str(), "localhost") == 0 || strcasecmp(host.c_str(), "127.0.0.1") == 0;
}

void Router::serveBrowsers(std::shared_ptr<const ResourceBundle> resources)
{
    m_browserResources = std::move(resources);
}

bool Router::refuseForeignHost(const HttpRequest& request, Responder& out)
{
    const std::string* host = request.header("Host");
    if (!host || isLocalHost(*host))
        return false;
    std::string shown = *host;
    while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\t'))
        shown.erase(0, 1);
    // The notice is shown as HTML: the foreign value is shown as text.
    if (m_notice)
        m_notice("检测到非法请求，来自" + escapeHtml(shown, kHtmlNotice));
    out.sendError("foreign host");
    return true;
}

void Router::sendResource(const std::string& path, Responder& out)
{
    // Names are looked up, never opened as files: "..", absolute paths and
    // the like simply name nothing.
    std::string name = percentDecode(path.substr(std::string_view(kBrowserResourcePath).size()));
    if (size_t query = name.find_first_of("?#"); query != std::string::npos)
        name.erase(query);
    const std::string* bytes = m_browserResources->find(name);
    if (!bytes) {
        out.sendError("404 Not Found");
        return;
    }
    out.sendResource(resourceContentType(name), *bytes);
}

void Router::route(const HttpRequest& request, Responder& out)
{
    if (m_browserResources) {
        out.setForBrowser(true);
        // Resources read nothing of the cabinet: no lock.
        if (upperAscii(request.path).rfind(upperAscii(kBrowserResourcePath), 0) == 0) {
            if (!refuseForeignHost(request, out))
                sendResource(request.path, out);
            return;
        }
        // The address serve prints, the root, shows the top folder.
        if (request.path == "/") {
            HttpRequest top = request;
            top.path = "/dir/0";
            route(top, out);
            return;
        }
    }
    std::unique_lock guard(m_cabinet.lock(), std::defer_lock);
    if (!m_withoutLock[static_cast<size_t>(routeFor(upperAscii(request.path)))])
        guard.lock();
    if (refuseForeignHost(request, out))
        return;
    try {
        dispatch(request, out);
    } catch (const CppSQLite3Exception& e) {
        out.sendError("致命错误,代码为:" + std::to_string(e.code()) + "。");
    } catch (const std::exception& e) {
        // Anything else a generator throws still gets the error page; the
        // connection thread must not die with it.
        out.sendError(e.what());
    }
}

void Router::dispatch(const HttpRequest& request, Responder& out)
{
    const std::string upper = upperAscii(request.path);
    const Route r = routeFor(upper);
    if (r != Route::Rss && r != Route::RssList && !m_cabinet.isOpen()) {
        out.sendError("no cabinet open");
        return;
    }
    if (r == Route::Sys) {
        out.sendError("no page");
        return;
    }
    if (r == Route::Attach)
        return; // nothing is sent; the connection is closed
    const PageGenerator& generator = m_generators[static_cast<size_t>(r)];
    if (!generator) {
        out.sendError("no generator");
        return;
    }
    const std::string& path = r == Route::Rss ? request.path : upper;
    if (m_withoutLock[static_cast<size_t>(r)]) {
        generator(path, out);
        return;
    }
    // One read transaction for a whole request: the file is locked and checked
    // for changes once, not once per statement. Writes a page makes (a column
    // added to an old cabinet) commit with it.
    std::optional<Transaction> transaction;
    if (m_cabinet.db().isOpen())
        transaction.emplace(m_cabinet.db(), Transaction::Kind::Read, Transaction::Ending::CommitUnlessUnwinding);
    generator(path, out);
}

} // namespace morvia
