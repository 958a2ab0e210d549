#pragma once
// The local content server: a listener on 127.0.0.1 at the first free port of
// a range, one thread per accepted connection, one request per connection.
//
// Threads: start() and stop() are called by the owner's thread. The accept
// loop runs on a listener thread of its own; each connection runs on its own
// thread and routes under the cabinet lock (Router). stop() closes the
// listener, shuts down live connections and joins every thread, so no thread
// outlives the objects it uses. The thread-list lock guards the connection list
// and is never held together with the cabinet lock.

#include "core/server/Router.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace morvia {

struct ServerConfig
{
    int firstPort = 10113;
    int lastPort = 10213;
    std::chrono::milliseconds retryDelay {50};
};

class ContentServer
{
public:
    static constexpr const char* kListenFailedMessage = "程序监听失败，请确认端口10113-10213是否被占用!";
    static constexpr const char* kListeningNotice = "监听程序正常启动！";

    explicit ContentServer(Router& router);
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;
    ~ContentServer();

    // Binds the first free port of the range (backlog 5) and starts accepting.
    // Returns false when no port of the range is free.
    bool start(const ServerConfig& config = {});
    void stop();

    bool listening() const { return m_listening; }
    int port() const { return m_port; }
    // Live connection threads (for diagnostics and tests).
    size_t connectionCount();

private:
    struct Connection;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    void reapFinished();

    Router& m_router;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_listening {false};
    std::atomic<bool> m_stopping {false};
    std::thread m_acceptThread;

    std::mutex m_threadListLock;
    std::list<std::shared_ptr<Connection>> m_connections;
};

} // namespace morvia
