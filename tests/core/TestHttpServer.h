/*
 * The constructor binds the loopback address on port 0 so the kernel picks a free port, then
 * starts an accept thread. Each accepted socket gets its own thread, which reads one request head,
 * picks a handler by exact path or longest "*" prefix, writes the answer and closes. Handlers,
 * recorded paths, open client sockets and the thread list all share one mutex. stop sets a flag
 * under that mutex, shuts down the client and listening sockets to wake blocked calls, then joins
 * every thread. ClosedPort holds a bound, non-listening socket to give a port where connections
 * fail.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks of code that
// fetches: fixed answers, handlers, files of a folder, redirects, stalls.
// One thread per connection, "Connection: close" on every answer. Header-only
// and free of GoogleTest, so benchmarks can use it too.
//
//   TestHttpServer server;
//   server.serve("/feed.xml", reply(xml, 200, "application/rss+xml"));
//   server.serveFolder("/feeds/", MORVIA_FIXTURES "/feeds");
//   fetch(server.url("/feed.xml"));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvia::test {

struct TestHttpRequest
{
    std::string method;
    std::string path; // as sent, query included
    // Header lines are kept in arrival order, with names as sent and duplicates kept.
    std::vector<std::pair<std::string, std::string>> headers;
};

struct TestHttpResponse
{
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra header lines
    // false: no Content-Length; the body ends where the connection closes.
    bool sendLength = true;
    // Declared Content-Length instead of the body's size (a body shorter than
    // this, with stall set, is a transfer that stops half-way).
    long declaredLength = -1;
    // After head and body, keep the connection open until the server stops.
    bool stall = false;
};

// An answer with a body ({} initialisers of the struct above trip -Wextra).
inline TestHttpResponse reply(std::string body, int status = 200, std::string contentType = "text/plain")
{
    TestHttpResponse r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    return r;
}

using TestHttpHandler = std::function<TestHttpResponse(const TestHttpRequest&)>;

class TestHttpServer
{
public:
    TestHttpServer()
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which getsockname then reads back into addr.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(m_listenFd, 64) != 0
            || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
        // The accept thread starts last, once the socket is listening and m_port is known.
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }
    ~TestHttpServer() { stop(); }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // A path is matched exactly (query included); a pattern ending in "*"
    // matches every path that starts with what precedes it (longest wins).
    void on(const std::string& pattern, TestHttpHandler handler)
    {
        std::lock_guard guard(m_lock);
        // Registering a pattern again replaces its earlier handler.
        m_handlers[pattern] = std::move(handler);
    }
    void serve(const std::string& pattern, TestHttpResponse response)
    {
        // The response is captured by value, so each request gets its own copy of it.
        on(pattern, [response](const TestHttpRequest&) { return response; });
    }
    // Files of a folder under a path prefix ending in "/"; the query is ignored.
    void serveFolder(const std::string& prefix, const std::string& folder, const std::string& contentType = "text/xml")
    {
        // For example, prefix "/feeds/" and request "/feeds/a.xml?x=1" give the name "a.xml", read
        // from folder + "/a.xml"; any ".." in the name is answered with 404, so requests cannot
        // climb out of the folder.
        on(prefix + "*", [prefix, folder, contentType](const TestHttpRequest& r) {
            std::string name = r.path.substr(prefix.size());
            name = name.substr(0, name.find('?'));
            if (name.find("..") != std::string::npos)
                return reply("not found", 404);
            std::ifstream in(folder + "/" + name, std::ios::binary);
            if (!in)
                return reply("not found", 404);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            return reply(bytes.str(), 200, contentType);
        });
    }
    // A redirect answer to `location`.
    static TestHttpResponse redirect(const std::string& location, int status = 302)
    {
        TestHttpResponse r = reply("moved", status);
        r.headers.emplace_back("Location", location);
        return r;
    }

    // Request paths in the order they arrived.
    std::vector<std::string> paths() const
    {
        std::lock_guard guard(m_lock);
        // The list is copied under the lock, so callers can read it while clients are still
        // arriving.
        return m_paths;
    }

    // The flag makes stop run once, whether it is called directly or from the destructor. The flag
    // is set and clients are shut down under the lock, so acceptLoop either registers a client
    // before this point or sees the flag afterwards.
    void stop()
    {
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return;
            m_stopping = true;
            for (int fd : m_clients)
                ::shutdown(fd, SHUT_RDWR);
        }
        m_stalls.notify_all();
        ::shutdown(m_listenFd, SHUT_RDWR);
        // The accept thread is joined before the thread list is taken, because until it sees the
        // flag it may still add serving threads.
        if (m_acceptThread.joinable())
            m_acceptThread.join();
        // The thread list is swapped out under the lock but joined outside it, because serving
        // threads take the lock as they finish.
        std::list<std::thread> threads;
        {
            std::lock_guard guard(m_lock);
            threads.swap(m_threads);
        }
        for (auto& t : threads)
            t.join();
        ::close(m_listenFd);
    }

private:
    void acceptLoop()
    {
        while (true) {
            int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            {
                std::lock_guard guard(m_lock);
                // Once stopping, both a shutdown error and a connection accepted in the race end
                // the loop, and such a connection is closed unserved.
                if (m_stopping) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                if (fd >= 0) {
                    m_clients.push_back(fd);
                    // Registering the client under the same lock as the flag means stop either
                    // shuts it down or the loop never accepts it.
                    m_threads.emplace_back([this, fd] { serveClient(fd); });
                    continue;
                }
            }
            // Out of descriptors or the like: try again shortly rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static std::string reason(int status)
    {
        // Only the status codes listed here get their standard reason phrase; any other code is
        // sent with the word "Status".
        switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    TestHttpHandler handlerFor(const std::string& path)
    {
        std::lock_guard guard(m_lock);
        // An exact match, query included, beats every "*" pattern.
        if (auto it = m_handlers.find(path); it != m_handlers.end())
            return it->second;
        TestHttpHandler best;
        size_t bestLength = 0;
        for (const auto& [pattern, handler] : m_handlers) {
            if (pattern.empty() || pattern.back() != '*')
                continue;
            const std::string prefix = pattern.substr(0, pattern.size() - 1);
            // Every "*" pattern whose prefix starts the path is a candidate, and the longest
            // prefix wins: for "/a/b/c", "/a/b*" beats "/a*". A bare "*" has an empty prefix and
            // catches every path not matched otherwise.
            if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() >= bestLength)) {
                best = handler;
                bestLength = prefix.size();
            }
        }
        return best;
    }

    // send may write only part of the bytes, so the loop keeps going until all are out; with
    // MSG_NOSIGNAL, a peer that has gone away gives an error result instead of SIGPIPE.
    static bool sendAll(int fd, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void serveClient(int fd)
    {
        std::string head;
        char buf[4096];
        // Reads until the blank line ending the head, 64 KiB, or a close or error; any request
        // body is left unread.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, static_cast<size_t>(n));
        }
        TestHttpRequest request;
        std::istringstream lines(head);
        std::string line;
        if (std::getline(lines, line)) {
            std::istringstream first(line);
            // The request line is split at whitespace into method and path, and the version is
            // ignored.
            first >> request.method >> request.path;
        }
        // getline splits at '\n', so each line keeps its '\r', and the blank line ending the head
        // reads as "\r".
        while (std::getline(lines, line) && line != "\r") {
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            // Only leading spaces are stripped from a value, and the trailing '\r' is removed.
            value.erase(0, value.find_first_not_of(' '));
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        // A connection that closed before sending a request line gets no answer, only the cleanup
        // below.
        if (!request.path.empty()) {
            {
                std::lock_guard guard(m_lock);
                // The path is recorded before its handler runs, so paths() lists even requests
                // whose handler never returns.
                m_paths.push_back(request.path);
            }
            TestHttpHandler handler = handlerFor(request.path);
            TestHttpResponse response = handler ? handler(request) : reply("not found", 404);
            std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
            out += "Content-Type: " + response.contentType + "\r\n";
            if (response.sendLength)
                out += "Content-Length: "
                       + std::to_string(response.declaredLength >= 0 ? static_cast<size_t>(response.declaredLength)
                                                                     : response.body.size())
                       + "\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            out += "Connection: close\r\n\r\n";
            // The connection is held open only after both writes succeeded, and only until stop
            // sets m_stopping and notifies.
            if (sendAll(fd, out) && sendAll(fd, response.body) && response.stall) {
                std::unique_lock guard(m_lock);
                m_stalls.wait(guard, [this] { return m_stopping; });
            }
        }
        std::lock_guard guard(m_lock);
        // The fd leaves m_clients under the lock before it is closed, so stop never shuts down a
        // number the system may already have handed out again.
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), fd), m_clients.end());
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    // mutable so that the const paths() can lock it.
    mutable std::mutex m_lock;
    std::condition_variable m_stalls;
    bool m_stopping = false;
    std::map<std::string, TestHttpHandler> m_handlers;
    std::vector<std::string> m_paths;
    std::vector<int> m_clients;
    std::list<std::thread> m_threads;
};

// A loopback port on which nothing listens, for as long as the object lives:
// the socket is bound but never listens, so connecting is refused.
class ClosedPort
{
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The socket is bound but never listens, so connections to it are refused, and holding it
        // keeps other binds off the port.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        m_port = ntohs(addr.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace morvia::test
