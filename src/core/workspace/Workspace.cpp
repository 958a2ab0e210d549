/*
 * Owns the cabinet, shared state, router and content server for one cabinet. The constructor
 * routes the router's notices into the state and installs the page generators. start() creates the
 * server when needed, and stop() both stops it and flushes the read counts held in memory. The URL
 * builders join a route and an id onto the bound port's address.
 */
#include "core/workspace/Workspace.h"

#include "core/pages/PageGenerators.h"

namespace morvia {

Workspace::Workspace(std::string resourceBase, ServerConfig serverConfig)
    : m_router(m_cabinet, std::move(resourceBase), [this](const std::string& text) { m_state.notice(text); })
    , m_serverConfig(serverConfig)
{
    installPageGenerators(m_router, m_cabinet, m_state);
}

Workspace::~Workspace()
{
    stop();
}

bool Workspace::start()
{
    // A second start() keeps the server that is already running.
    if (listening())
        return true;
    m_server = std::make_unique<ContentServer>(m_router);
    if (!m_server->start(m_serverConfig)) {
        // A server that could not bind is dropped, so listening() reports false and port() reports
        // 0.
        m_server.reset();
        return false;
    }
    return true;
}

void Workspace::stop()
{
    // This runs even if the server was never started, so the read counts are still flushed,
    // including when called from the destructor.
    if (m_server)
        m_server->stop();
    // Reads counted in memory are written now, not left to the interval.
    m_cabinet.flushReadCounts();
}

std::string Workspace::baseUrl() const
{
    return address().url("/");
}

std::string Workspace::pageUrl(PageRoute route, int id) const
{
    const std::string local = address().origin();
    switch (route) {
    case PageRoute::Folder:
        return local + "/dir/" + std::to_string(id);
    case PageRoute::Document:
        return local + "/" + std::to_string(id);
    case PageRoute::Print:
        return local + "/PRINT/" + std::to_string(id);
    case PageRoute::Search:
        return local + "/search/";
    case PageRoute::Statistics:
        return local + "/Type/" + std::to_string(id);
    case PageRoute::FeedList:
        // This route is built with the "localhost" host name rather than the origin's.
        return "http://localhost:" + std::to_string(port()) + "/rsslist";
    case PageRoute::Feed:
        return local + "/rss/";
    }
    // Reached only for a value outside the listed routes.
    return local + "/";
}

std::string Workspace::pageUrl(PageRoute route, std::string_view tail) const
{
    // The tail is appended to the address built with id 0; for example Feed with tail "x" gives
    // origin + "/rss/x".
    return pageUrl(route, 0) + std::string(tail);
}

} // namespace morvia
