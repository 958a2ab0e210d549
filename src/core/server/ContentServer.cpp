/*
 * Serves HTTP on the loopback address. start binds the first free port in the configured range,
 * then an accept thread polls the listening socket and a wake pipe and gives each accepted socket
 * its own thread running serve. serve feeds received bytes to an HttpRequestParser until it yields
 * a request to route or asks to close, routes at most one request, then closes the socket and
 * marks the connection finished. Connections sit in a list under m_threadListLock; reapFinished
 * joins finished ones when the next connection arrives, and stop wakes the accept thread, shuts
 * down every open socket and joins all threads.
 */
#include "core/server/ContentServer.h"

#include "core/server/HttpRequestParser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvia {

// Held both by the server's list and by the lambda of its own thread, so it lives until both have
// let go.
struct ContentServer::Connection
{
    std::mutex fdLock; // guards fd between the connection thread and stop()
    int fd = -1;
    std::string peer;
    std::thread thread;
    // Set by serve as its very last step, after the socket is closed; read without fdLock by
    // connectionCount and reapFinished.
    std::atomic<bool> finished {false};
};

namespace {

class SocketResponder : public Responder
{
public:
    SocketResponder(int fd, const HttpRequest& request, std::string resourceBase)
        : Responder(request, std::move(resourceBase))
        , m_fd(fd)
    {
    }

protected:
    void write(std::string_view bytes) override
    {
        // A failed send is swallowed: the peer has gone away.
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a vanished peer into an error return instead of
            // SIGPIPE; a partial send loops on the rest.
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
};

void closeSocket(int fd)
{
    // Half-close first and drain what the peer already sent, so that closing
    // with unread bytes does not reset the connection before the answer arrives.
    ::shutdown(fd, SHUT_WR);
    char buf[1024];
    // MSG_DONTWAIT ends the drain at the first empty read instead of blocking on a peer that sends
    // nothing more.
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

} // namespace

ContentServer::ContentServer(Router& router)
    : m_router(router)
{
}

ContentServer::~ContentServer() { stop(); }

bool ContentServer::start(const ServerConfig& config)
{
    if (m_listening)
        return true;
    // Ports are tried in order, waiting retryDelay after each failure except the last; with
    // 8000..8002 and 8000 busy, it waits once, binds 8001 and stops.
    for (int port = config.firstPort; port <= config.lastPort; ++port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 5) == 0) {
                m_listenFd = fd;
                m_port = port;
                break;
            }
            ::close(fd);
        }
        if (port < config.lastPort)
            std::this_thread::sleep_for(config.retryDelay);
    }
    if (m_listenFd < 0)
        return false;
    // The pipe exists so stop can wake the poll in acceptLoop, which waits with no timeout.
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_stopping = false;
    m_listening = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void ContentServer::stop()
{
    if (!m_listening)
        return;
    // Set before the wake byte is written, so the loop ends whether it sees the flag or the pipe
    // first.
    m_stopping = true;
    char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_wakePipe[1], &wake, 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = m_wakePipe[0] = m_wakePipe[1] = -1;

    // The list is taken whole under the lock; shutting the sockets makes each blocked recv in
    // serve return so its thread can be joined.
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard guard(m_threadListLock);
        connections.swap(m_connections);
    }
    for (auto& c : connections) {
        // serve closes and clears fd under the same lock, so shutdown never reaches a descriptor
        // already closed or reused.
        std::lock_guard guard(c->fdLock);
        if (c->fd >= 0)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& c : connections)
        if (c->thread.joinable())
            c->thread.join();
    m_listening = false;
}

size_t ContentServer::connectionCount()
{
    std::lock_guard guard(m_threadListLock);
    size_t n = 0;
    for (auto& c : m_connections)
        if (!c->finished)
            ++n;
    return n;
}

void ContentServer::reapFinished()
{
    std::list<std::shared_ptr<Connection>> done;
    {
        std::lock_guard guard(m_threadListLock);
        // Finished entries are moved out under the lock and joined after it, so connectionCount
        // and acceptLoop are not held up by a join.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->finished) {
                done.push_back(*it);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c->thread.joinable())
            c->thread.join();
}

void ContentServer::acceptLoop()
{
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
    while (!m_stopping) {
        // A timeout of -1 blocks until a connection or the wake byte arrives.
        int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wake byte ends the loop even when a connection is waiting to be accepted.
        if (fds[1].revents || m_stopping)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Finished threads are only joined here, when a new connection comes, or in stop.
        reapFinished();
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        connection->peer = text;
        {
            std::lock_guard guard(m_threadListLock);
            try {
                // If the thread cannot be created, the connection is never listed, so stop and
                // reapFinished never see it.
                connection->thread = std::thread([this, connection] { serve(connection); });
            } catch (const std::system_error&) {
                // No thread for it: the accepted socket is closed.
                ::close(fd);
                continue;
            }
            m_connections.push_back(connection);
        }
    }
}

void ContentServer::serve(const std::shared_ptr<Connection>& c)
{
    try {
        // A peer that stops reading must not hold the cabinet lock for ever.
        timeval timeout {30, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        HttpRequestParser parser;
        char buf[HttpRequestParser::kReadSize];
        bool done = false;
        while (!done) {
            ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Ignore and NeedMore keep reading on the same socket; only Route or Close ends it.
            switch (parser.feed(std::string_view(buf, static_cast<size_t>(n)))) {
            case HttpRequestParser::Result::Route: {
                SocketResponder out(c->fd, parser.request(), m_router.resourceBase());
                m_router.route(parser.request(), out);
                // One request is answered per connection; the socket is closed afterwards.
                done = true;
                break;
            }
            case HttpRequestParser::Result::Close:
                done = true;
                break;
            case HttpRequestParser::Result::NeedMore:
            case HttpRequestParser::Result::Ignore:
                break;
            }
        }
    } catch (...) {
        // The last line of defence: a connection thread never takes the
        // program down; the peer just sees the connection close.
    }
    {
        std::lock_guard guard(c->fdLock);
        closeSocket(c->fd);
        c->fd = -1;
    }
    // Marked finished only after the close, so a reaped connection never holds an open socket.
    c->finished = true;
}

} // namespace morvia
