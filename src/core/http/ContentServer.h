#pragma once
// The local content server: a listener on 127.0.0.1 at the first free port of
// a range, one request per connection, answered by a fixed pool of workers.
//
// Threads: start() and stop() are called by the owner's thread. One network
// thread accepts connections, reads requests and sends what a worker could
// not send at once; it never waits for anything but the network. A worker
// routes a complete request under the cabinet lock into a buffer (Router),
// and sends the answer after the lock is released, without waiting: a peer
// that does not read is left to the network thread and delays nobody. Every
// count is bounded (ServerLimits): at the connection limit a newcomer takes
// the place of the oldest connection still waiting for its request (every
// peer is 127.0.0.1, so the window's own browser and a process that floods
// the port look alike: the newest get in); a connection that is being
// answered is never closed for another. Requests beyond the size or header
// limits are closed unanswered, and connections that stall longer than the
// time-outs are closed. stop() closes the listener and every connection and
// joins every thread, so no thread outlives the objects it uses.

#include "core/http/Router.h"
#include "core/http/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvia {

struct ServerLimits
{
    // Live connections. One more closes the oldest that is still waiting for
    // its request (one that has sent nothing yet first); when every one is
    // being answered, the newcomer is closed as soon as it is accepted.
    static constexpr size_t kMaxConnections = 256;
    // Workers that route requests and send answers.
    static constexpr size_t kWorkerThreads = 4;
    static constexpr size_t kMaxHeaderCount = HttpRequestParser::kMaxHeaderCount;
    static constexpr size_t kMaxRequestBytes = HttpRequestParser::kMaxRequestBytes;
    // A request not complete this long after its connection was accepted is
    // closed unanswered (so is a connection whose method gets no answer).
    // Counted from the accept, not from the last byte, so that a peer
    // trickling its header holds a place no longer than one that sends
    // nothing; a browser sends its request at once.
    static constexpr std::chrono::milliseconds kReadTimeout{5000};
    // An answer of which no byte could be sent for this long is abandoned.
    static constexpr std::chrono::milliseconds kSendTimeout{30000};
    // Connections the kernel may hold for the listener while it is busy.
    static constexpr int kListenBacklog = 64;

    size_t maxConnections = kMaxConnections;
    size_t workerThreads = kWorkerThreads;
    size_t maxHeaderCount = kMaxHeaderCount;
    size_t maxRequestBytes = kMaxRequestBytes;
    std::chrono::milliseconds readTimeout = kReadTimeout;
    std::chrono::milliseconds sendTimeout = kSendTimeout;
    int listenBacklog = kListenBacklog;
};

struct ServerConfig
{
    int firstPort = 10113;
    int lastPort = 10213;
    std::chrono::milliseconds retryDelay{50};
    ServerLimits limits;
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

    // Binds the first free port of the range and starts serving. Returns
    // false when no port of the range is free (or the threads cannot start).
    bool start(const ServerConfig& config = {});
    void stop();

    bool listening() const { return m_listening; }
    int port() const { return m_port; }
    // Live connections (for diagnostics and tests).
    size_t connectionCount() const { return m_live.load(); }
    // Threads the server runs: the network thread and the workers.
    size_t threadCount() const { return m_workers.size() + (m_networkThread.joinable() ? 1 : 0); }

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;
    using Clock = std::chrono::steady_clock;
    enum class Job { Route, Send, Close };

    // Network thread.
    void networkLoop();
    void acceptAll();
    bool closeOldestWaiting();
    void readFrom(ConnectionPtr& c, bool fresh);
    void sendFrom(ConnectionPtr& c);
    void watch(ConnectionPtr c, bool forWriting);
    void unwatch(Connection& c);
    void sweep(Clock::time_point now);
    void takeReturned();

    // Workers.
    void workerLoop();
    void submit(ConnectionPtr c, Job job);
    void route(Connection& c);
    void pump(ConnectionPtr c);
    void giveBack(ConnectionPtr c);

    void finish(ConnectionPtr c);
    void wake();

    Router& m_router;
    ServerLimits m_limits;
    UniqueFd m_listenFd;
    UniqueFd m_epoll;
    UniqueFd m_wakeFd;
    int m_port = 0;
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_live{0};
    std::thread m_networkThread;
    std::vector<std::thread> m_workers;

    // Owned by the network thread: connections it watches, by descriptor.
    std::vector<ConnectionPtr> m_watched;
    Clock::time_point m_nextSweep;
    Clock::time_point m_acceptPausedUntil;

    // Work for the workers.
    std::mutex m_jobLock;
    std::condition_variable m_jobReady;
    std::deque<std::pair<ConnectionPtr, Job>> m_jobs;
    bool m_workersDone = false;

    // Connections the workers hand back to the network thread.
    std::mutex m_returnLock;
    std::vector<ConnectionPtr> m_returned;
    bool m_networkRunning = false;

    // Answer buffers kept between requests, so that a large page does not
    // fault fresh memory in on every request.
    std::mutex m_bufferLock;
    std::vector<std::string> m_buffers;
};

} // namespace morvia
