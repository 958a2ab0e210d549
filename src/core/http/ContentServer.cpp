/*
 * Serves HTTP on loopback from the first port in a configured range that can be bound. One network
 * thread drives epoll to accept connections, read requests, send answers a worker could not
 * finish, and close connections past their deadline. A pool of workers routes each complete
 * request through the Router into the connection's buffer, sends what goes out without blocking,
 * and makes further pieces of a streamed answer. Each Connection moves by unique ownership between
 * the network thread's table, the job queue and the return list, with an eventfd to wake the
 * network thread. finish is where connections end: it closes the socket, pools the buffer and
 * decrements m_live.
 */
#include "core/http/ContentServer.h"

#include "core/http/HttpRequestParser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace morvia {

// Moved as a ConnectionPtr, so one holder at a time touches it: the network thread's table, the
// job queue, a worker, or the return list.
struct ContentServer::Connection
{
    Connection(size_t maxHeaderCount, size_t maxRequestBytes)
        : parser(maxHeaderCount, maxRequestBytes)
    {
    }

    UniqueFd fd;
    HttpRequestParser parser;
    // closeOldestWaiting uses this to pick whom to close.
    Clock::time_point accepted;
    // Past this point the connection is closed: reading, the request must be
    // complete; sending, some byte must have gone out.
    Clock::time_point deadline;
    // True while watched for writing; the network loop uses it to choose between sendFrom and
    // readFrom.
    bool sending = false;
    std::string out; // the answer; bytes before `sent` are gone (or are room)
    // Index of the first byte still to send; closePage may move it forward so that unused head
    // room is never sent.
    size_t sent = 0;
    std::unique_ptr<BodyStream> stream; // the rest of the answer, made on demand
};

namespace {

// Room left in front of a page rendered in one pass, for its head.
constexpr size_t kHeadRoom = 256;
// Answer buffers kept for reuse, and the largest kept.
constexpr size_t kPooledBuffers = 16;
// 8 MiB.
constexpr size_t kMaxPooledCapacity = size_t(8) << 20;
// What is read from a peer after its answer, before closing, at most.
constexpr size_t kMaxDrain = 64 * 1024;
// How long the listener rests when the process has no descriptor to spare.
constexpr std::chrono::milliseconds kAcceptPause{50};
// Connections taken per wake-up, so that a peer that keeps connecting cannot
// keep the network thread from reading and sending (the listener stays
// readable and is served again on the next round).
constexpr int kAcceptsPerRound = 64;

// Routes into the connection's buffer; nothing touches the socket here.
class ConnectionResponder : public Responder
{
public:
    // Holds references into one Connection, so it must not outlive the route() call that builds
    // it.
    ConnectionResponder(std::string& out, std::unique_ptr<BodyStream>& stream, size_t& start,
                        const HttpRequest& request, const std::string& resourceBase)
        : Responder(request, resourceBase)
        , m_out(out)
        , m_stream(stream)
        , m_start(start)
    {
    }

protected:
    void write(std::string_view bytes) override { m_out.append(bytes); }

    // Reserves kHeadRoom spaces ahead of the body, so that the head, known only after rendering,
    // can be put in front without moving the body.
    std::string& openPage() override
    {
        m_roomAt = m_out.size();
        m_out.append(kHeadRoom, ' ');
        setPageBodyStart(m_out.size());
        return m_out;
    }

    // When the page opened at the start of the buffer and its head fits, the head goes at the end
    // of the room and the start index jumps to it. Example: a 180-byte head with the body at 256
    // gives m_start 76. Otherwise the head replaces the 256 spaces and the body moves.
    void closePage(std::string_view head) override
    {
        const size_t body = pageBodyStart();
        if (m_roomAt == 0 && head.size() <= kHeadRoom) {
            // The head goes right before the body; sending starts there.
            m_start = body - head.size();
            std::memcpy(m_out.data() + m_start, head.data(), head.size());
            return;
        }
        m_out.replace(m_roomAt, kHeadRoom, head);
    }

    // Cuts the buffer back to where the room began, dropping the room and any partial body.
    void dropPage() override { m_out.resize(m_roomAt); }

    void takeStream(std::unique_ptr<BodyStream> stream) override { m_stream = std::move(stream); }

private:
    std::string& m_out;
    std::unique_ptr<BodyStream>& m_stream;
    size_t& m_start;
    size_t m_roomAt = 0;
};

// Both values mean "try again later"; the #if avoids comparing the same value twice.
bool wouldBlock(int error)
{
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

} // namespace

ContentServer::ContentServer(Router& router)
    : m_router(router)
{
}

ContentServer::~ContentServer()
{
    stop();
}

// Calling it while already listening does nothing and reports success.
bool ContentServer::start(const ServerConfig& config)
{
    if (m_listening)
        return true;
    m_limits = config.limits;
    // At least one worker, or no request would ever be answered.
    m_limits.workerThreads = std::max<size_t>(1, m_limits.workerThreads);
    for (int port = config.firstPort; port <= config.lastPort; ++port) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd) {
            int one = 1;
            ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            // Binds to loopback only.
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
                && ::listen(fd.get(), m_limits.listenBacklog) == 0) {
                m_listenFd = std::move(fd);
                m_port = port;
                break;
            }
        }
        // Waits only between attempts, never after the last port.
        if (port < config.lastPort)
            std::this_thread::sleep_for(config.retryDelay);
    }
    if (!m_listenFd)
        return false;
    m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    m_wakeFd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    bool ready = m_epoll && m_wakeFd;
    for (int fd : {m_listenFd.get(), m_wakeFd.get()}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ready = ready && ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    // A partly built set of descriptors is dropped, so a later start begins from nothing.
    if (!ready) {
        m_listenFd.reset();
        m_epoll.reset();
        m_wakeFd.reset();
        return false;
    }
    m_stopping = false;
    m_workersDone = false;
    m_networkRunning = true;
    m_nextSweep = Clock::now();
    try {
        m_networkThread = std::thread([this] { networkLoop(); });
        for (size_t i = 0; i < m_limits.workerThreads; ++i)
            m_workers.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
        // Set first so that stop() runs its teardown and joins the threads that did start.
        m_listening = true;
        stop();
        return false;
    }
    m_listening = true;
    return true;
}

// The network thread is joined first, so it submits nothing more. Workers are then told to end,
// and they do so only once the queue is empty.
void ContentServer::stop()
{
    if (!m_listening)
        return;
    m_stopping = true;
    wake();
    if (m_networkThread.joinable())
        m_networkThread.join();
    {
        std::lock_guard guard(m_jobLock);
        m_workersDone = true;
    }
    m_jobReady.notify_all();
    for (auto& t : m_workers)
        t.join();
    m_workers.clear();
    // Whatever a worker handed over while everything stopped.
    std::deque<std::pair<ConnectionPtr, Job>> jobs;
    {
        std::lock_guard guard(m_jobLock);
        jobs.swap(m_jobs);
    }
    for (auto& [c, job] : jobs)
        finish(std::move(c));
    m_listenFd.reset();
    m_epoll.reset();
    m_wakeFd.reset();
    m_listening = false;
}

// Adds 1 to the eventfd counter to make epoll_wait return; the result is ignored because a counter
// that is already nonzero still wakes it.
void ContentServer::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd.get(), &one, sizeof one);
}

// --- Network thread ----------------------------------------------------------------

void ContentServer::networkLoop()
{
    // A quarter of the shorter timeout, kept within 5 ms and 1 s. Example: a 10 s read timeout and
    // a 30 s send timeout give 2.5 s, clamped to 1 s.
    const auto sweepEvery = std::clamp(std::min(m_limits.readTimeout, m_limits.sendTimeout) / 4,
                                       std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
    epoll_event events[64];
    while (!m_stopping) {
        const auto untilSweep =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_nextSweep - Clock::now()).count();
        // Sleeps at most until the next sweep; an overdue sweep gives 0, so the call polls.
        const int n = ::epoll_wait(m_epoll.get(), events, 64, static_cast<int>(std::max<long long>(0, untilSweep)));
        // An interrupted wait just goes round again; any other failure ends the loop.
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listenFd.get()) {
                acceptAll();
            } else if (fd == m_wakeFd.get()) {
                uint64_t count;
                // Drains the counter so the eventfd stops reporting readable.
                while (::read(m_wakeFd.get(), &count, sizeof count) > 0) {
                }
                takeReturned();
            } else if (static_cast<size_t>(fd) < m_watched.size() && m_watched[static_cast<size_t>(fd)]) {
                ConnectionPtr& slot = m_watched[static_cast<size_t>(fd)];
                if (slot->sending)
                    sendFrom(slot);
                else
                    readFrom(slot, false);
            }
        }
        const auto now = Clock::now();
        if (now >= m_nextSweep) {
            sweep(now);
            m_nextSweep = now + sweepEvery;
        }
    }
    // Clearing m_networkRunning under the lock makes giveBack finish connections itself from now
    // on, instead of queuing them for a loop that is gone.
    std::vector<ConnectionPtr> left;
    {
        std::lock_guard guard(m_returnLock);
        m_networkRunning = false;
        left.swap(m_returned);
    }
    for (auto& slot : m_watched)
        if (slot)
            left.push_back(std::move(slot));
    m_watched.clear();
    for (auto& c : left)
        finish(std::move(c));
}

void ContentServer::acceptAll()
{
    for (int round = 0; round < kAcceptsPerRound; ++round) {
        // Each failure still uses up one of the round's tries.
        UniqueFd fd(::accept4(m_listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (!wouldBlock(errno)) {
                // Out of descriptors (or memory): rest instead of spinning on
                // a listener that stays readable.
                epoll_event ev{};
                ev.data.fd = m_listenFd.get();
                ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, m_listenFd.get(), &ev);
                m_acceptPausedUntil = Clock::now() + kAcceptPause;
            }
            return;
        }
        // If no waiting connection can be closed, the new descriptor closes as fd leaves scope.
        if (m_live.load() >= m_limits.maxConnections && !closeOldestWaiting())
            continue; // every place is being answered: closed unanswered
        ++m_live;
        ConnectionPtr c = std::make_unique<Connection>(m_limits.maxHeaderCount, m_limits.maxRequestBytes);
        c->fd = std::move(fd);
        c->accepted = Clock::now();
        c->deadline = c->accepted + m_limits.readTimeout;
        // The request has usually arrived with the connection: read it now,
        // and watch the connection only when more is needed.
        readFrom(c, true);
    }
}

// Connections that have sent nothing go first, then the earliest accepted; a silent connection
// from 1 s ago goes before a talking one from 10 s ago.
bool ContentServer::closeOldestWaiting()
{
    // Only connections this thread watches for reading: one a worker holds is
    // being answered, one watched for writing is taking its answer.
    ConnectionPtr* oldest = nullptr;
    auto before = [](const Connection& a, const Connection& b) {
        const bool aSilent = a.parser.received() == 0, bSilent = b.parser.received() == 0;
        return aSilent != bSilent ? aSilent : a.accepted < b.accepted;
    };
    for (auto& slot : m_watched)
        if (slot && !slot->sending && (!oldest || before(*slot, **oldest)))
            oldest = &slot;
    if (!oldest)
        return false;
    unwatch(**oldest);
    finish(std::move(*oldest));
    return true;
}

// fresh means the connection is not yet in epoll, so it must not be unwatched. Reading goes on
// until the socket would block. A fresh connection that needs more is watched; an older one stays
// watched in its slot.
void ContentServer::readFrom(ConnectionPtr& slot, bool fresh)
{
    Connection& c = *slot;
    char buf[HttpRequestParser::kReadSize];
    while (true) {
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            break;
        // n == 0 means the peer closed its side.
        if (n <= 0) { // the peer closed, or the connection failed
            if (!fresh)
                unwatch(c);
            finish(std::move(slot));
            return;
        }
        switch (c.parser.feed(std::string_view(buf, static_cast<size_t>(n)))) {
        case HttpRequestParser::Result::Route:
            if (!fresh)
                unwatch(c);
            // Moving the slot out leaves its m_watched entry empty.
            submit(std::move(slot), Job::Route);
            return;
        case HttpRequestParser::Result::Close:
            if (!fresh)
                unwatch(c);
            finish(std::move(slot));
            return;
        case HttpRequestParser::Result::NeedMore:
        case HttpRequestParser::Result::Ignore:
            break;
        }
    }
    if (fresh)
        watch(std::move(slot), false);
}

// Each send that makes progress pushes the deadline back, so a slow but live peer is not cut off.
void ContentServer::sendFrom(ConnectionPtr& slot)
{
    Connection& c = *slot;
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
            c.deadline = Clock::now() + m_limits.sendTimeout;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return; // stays watched
        unwatch(c);
        finish(std::move(slot));
        return;
    }
    unwatch(c);
    // Once the buffer is sent, a stream means a worker makes the next piece, because produce() may
    // take the cabinet lock.
    if (c.stream)
        submit(std::move(slot), Job::Send); // a worker makes the next piece
    else
        finish(std::move(slot));
}

// The table grows to fit fd as an index. If epoll refuses the fd, the connection ends here.
void ContentServer::watch(ConnectionPtr c, bool forWriting)
{
    const int fd = c->fd.get();
    c->sending = forWriting;
    epoll_event ev{};
    ev.events = forWriting ? EPOLLOUT : EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
        finish(std::move(c));
        return;
    }
    if (m_watched.size() <= static_cast<size_t>(fd))
        m_watched.resize(static_cast<size_t>(fd) + 1);
    m_watched[static_cast<size_t>(fd)] = std::move(c);
}

// Only leaves epoll; the caller moves or ends the slot.
void ContentServer::unwatch(Connection& c)
{
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
}

// Connections past their deadline end here. A paused listener is also rearmed here.
void ContentServer::sweep(Clock::time_point now)
{
    for (auto& slot : m_watched) {
        if (slot && slot->deadline <= now) {
            unwatch(*slot);
            finish(std::move(slot));
        }
    }
    if (m_acceptPausedUntil != Clock::time_point() && now >= m_acceptPausedUntil) {
        m_acceptPausedUntil = Clock::time_point();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_listenFd.get();
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, m_listenFd.get(), &ev);
    }
}

// Swaps the list out so the lock is held only briefly. Each connection returns for writing.
void ContentServer::takeReturned()
{
    std::vector<ConnectionPtr> returned;
    {
        std::lock_guard guard(m_returnLock);
        returned.swap(m_returned);
    }
    for (auto& c : returned)
        watch(std::move(c), true);
}

// --- Workers -------------------------------------------------------------------------

void ContentServer::submit(ConnectionPtr c, Job job)
{
    {
        std::lock_guard guard(m_jobLock);
        m_jobs.emplace_back(std::move(c), job);
    }
    m_jobReady.notify_one();
}

// Returns only when told to end with the queue empty, so no queued connection is left without
// finish.
void ContentServer::workerLoop()
{
    while (true) {
        ConnectionPtr c;
        Job job;
        {
            std::unique_lock lock(m_jobLock);
            m_jobReady.wait(lock, [this] { return !m_jobs.empty() || m_workersDone; });
            if (m_jobs.empty())
                return;
            c = std::move(m_jobs.front().first);
            job = m_jobs.front().second;
            m_jobs.pop_front();
        }
        // While stopping, or for a Close job, the connection ends without being routed.
        if (m_stopping || job == Job::Close) {
            finish(std::move(c));
            continue;
        }
        try {
            // A Route job builds the answer first; a Send job goes straight to sending the next
            // piece.
            if (job == Job::Route)
                route(*c);
            pump(std::move(c));
        } catch (...) {
            // The last line of defence: a worker never takes the program
            // down; the peer just sees the connection close.
            if (c)
                finish(std::move(c));
        }
    }
}

// Reuses a pooled buffer when there is one; clear() keeps its capacity.
void ContentServer::route(Connection& c)
{
    {
        std::lock_guard guard(m_bufferLock);
        if (!m_buffers.empty()) {
            c.out = std::move(m_buffers.back());
            m_buffers.pop_back();
        }
    }
    c.out.clear();
    c.sent = 0;
    ConnectionResponder out(c.out, c.stream, c.sent, c.parser.request(), m_router.resourceBase());
    m_router.route(c.parser.request(), out);
}

// Sends without blocking, and on a full socket hands the rest to the network thread. When the
// buffer empties, the next stream piece is made into it, and this repeats until the stream ends.
void ContentServer::pump(ConnectionPtr c)
{
    while (true) {
        while (c->sent < c->out.size()) {
            const ssize_t n =
                ::send(c->fd.get(), c->out.data() + c->sent, c->out.size() - c->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c->sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno)) {
                // The peer is slow: the network thread sends the rest.
                giveBack(std::move(c));
                return;
            }
            finish(std::move(c));
            return;
        }
        if (!c->stream || m_stopping) {
            finish(std::move(c));
            return;
        }
        c->out.clear();
        c->sent = 0;
        bool more = false;
        try {
            more = c->stream->produce(c->out);
        } catch (...) {
            finish(std::move(c));
            return;
        }
        // After the last piece the stream is dropped; the loop sends that piece and then finishes.
        if (!more)
            c->stream.reset();
    }
}

// If the network loop has exited, the connection ends here rather than waiting in a list nobody
// reads.
void ContentServer::giveBack(ConnectionPtr c)
{
    c->deadline = Clock::now() + m_limits.sendTimeout;
    {
        std::lock_guard guard(m_returnLock);
        if (m_networkRunning) {
            m_returned.push_back(std::move(c));
            c = nullptr;
        }
    }
    if (c)
        finish(std::move(c));
    else
        wake();
}

// Every connection ends here, and each call lowers m_live by one, matching the ++ in acceptAll.
void ContentServer::finish(ConnectionPtr c)
{
    if (!c)
        return;
    // On the network thread while running, a connection holding a stream is sent to a worker as a
    // Close job instead.
    if (c->stream && std::this_thread::get_id() == m_networkThread.get_id() && !m_stopping) {
        // Ending a stream may wait for the cabinet lock: not on this thread.
        submit(std::move(c), Job::Close);
        return;
    }
    if (c->fd) {
        // Half-close first and drain what the peer already sent, so that
        // closing with unread bytes does not reset the connection before the
        // answer arrives.
        ::shutdown(c->fd.get(), SHUT_WR);
        char buf[4096];
        size_t drained = 0;
        ssize_t n;
        // The drain is bounded by kMaxDrain and never waits.
        while (drained < kMaxDrain && (n = ::recv(c->fd.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0)
            drained += static_cast<size_t>(n);
    }
    // Only capacities up to 8 MiB are pooled, and only while fewer than 16 buffers are kept.
    if (c->out.capacity() > 0 && c->out.capacity() <= kMaxPooledCapacity) {
        std::lock_guard guard(m_bufferLock);
        if (m_buffers.size() < kPooledBuffers)
            m_buffers.push_back(std::move(c->out));
    }
    c.reset();
    --m_live;
}

} // namespace morvia
