#pragma once
// One cabinet and everything that serves it: the cabinet (connection, flag,
// lock), the state the pages and commands share, the router with its page
// generators installed, and the local content server. The window, the headless
// mode, the tests and the benchmarks each hold one.
//
// Threads: construct, start(), stop() and destroy on the owner's thread; the
// server's threads use the cabinet and the state until stop() has joined them
// (the destructor stops first). pageUrl() may be called from any thread once
// start() has returned.

#include "core/http/ContentServer.h"
#include "core/http/Router.h"
#include "core/net/LocalAddress.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace morvia {

// The addresses of the local content server, written in one place.
enum class PageRoute {
    Folder,     // "http://127.0.0.1:PORT/dir/ID"
    Document,   // "http://127.0.0.1:PORT/ID"
    Print,      // "http://127.0.0.1:PORT/PRINT/ID"
    Search,     // "http://127.0.0.1:PORT/search/"
    Statistics, // "http://127.0.0.1:PORT/Type/ORDER"
    FeedList,   // "http://localhost:PORT/rsslist"
    Feed,       // "http://127.0.0.1:PORT/rss/" + tail
};

class Workspace
{
public:
    explicit Workspace(std::string resourceBase, ServerConfig serverConfig = {});
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    Cabinet& cabinet() { return m_cabinet; }
    AppState& state() { return m_state; }
    Router& router() { return m_router; }
    const std::string& resourceBase() const { return m_router.resourceBase(); }

    // Notices may be raised from any thread; the sink must not block.
    void setNoticeSink(NoticeSink sink) { m_state.setNoticeSink(std::move(sink)); }
    void notice(const std::string& text) const { m_state.notice(text); }

    // Binds the first free port of the configured range and starts serving;
    // false when no port could be bound.
    bool start();
    // Closes the listener, joins every server thread and writes the reads
    // counted in memory.
    void stop();
    bool listening() const { return m_server && m_server->listening(); }
    int port() const { return m_server ? m_server->port() : 0; }
    LocalAddress address() const { return LocalAddress(port()); }

    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    std::string pageUrl(PageRoute route, int id = 0) const;
    std::string pageUrl(PageRoute route, std::string_view tail) const;

    // Set while a long job (the compaction) holds the cabinet and keeps the
    // window's events flowing: commands that arrive meanwhile must not run.
    bool busy() const { return m_busy.load(); }
    class BusyScope
    {
    public:
        explicit BusyScope(Workspace& w)
            : m_workspace(w)
        {
            m_workspace.m_busy = true;
        }
        ~BusyScope() { m_workspace.m_busy = false; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Workspace& m_workspace;
    };

private:
    Cabinet m_cabinet;
    AppState m_state{m_cabinet};
    Router m_router;
    ServerConfig m_serverConfig;
    std::unique_ptr<ContentServer> m_server;
    std::atomic<bool> m_busy{false};
};

} // namespace morvia
