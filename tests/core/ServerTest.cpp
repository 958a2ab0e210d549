/*
 * Tests a local HTTP content server from the outside, over loopback sockets. The fixture builds a
 * workspace rooted at kBase and creates, but does not open, a cabinet file. It registers stub
 * generators that record paths, echo pages, send raw bytes or throw, and it gathers the state's
 * notices under a mutex. Each server test opens the cabinet if its routes need one, starts the
 * server on the first free port of a ten-port range, and compares the answers with texts built by
 * pageAnswer or expectedErrorPage. The resource, content-type and request-parser tests at the top
 * run without sockets.
 */
#include "core/http/ContentServer.h"
#include "core/http/HttpRequestParser.h"
#include "core/http/HttpResponse.h"
#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/text/Encoding.h"

#include "ServerTestUtil.h"
#include "core/workspace/Workspace.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace morvia;
using namespace morvia::test;

namespace {

// The error page as the program defines it, with the resource base of these tests.
const std::string kBase = "/opt/my%20app/morvia";
// Every failing request in these tests expects this page. Its links join kBase and a file name
// with a doubled slash, and the message and close-link texts pass through toCharRefs, so the body
// stays seven-bit.
std::string expectedErrorPage()
{
    return "<html><head><link href=\"res:///opt/my%20app/morvia//t0.html\" rel=\"stylesheet\" type=\"text/css\"><link "
           "href=\"res:///opt/my%20app/morvia//search_css.html\" rel=\"stylesheet\" type=\"text/css\"></head><body><p "
           "align=center><img src=\"res:///opt/my%20app/morvia//logo.png\" /></p><p align=center "
           "style='color:gray;font-size:14pt'>Morvia<hr /></p><table align=center valign=middle height=400><tr><td "
           "valign=center><p align=center style='color:red;font-size:18pt'>"
           + toCharRefs("哎呀，处理您请求的时候发生了错误！") + "</p><p align=center><a href=morvia:doclose>"
           + toCharRefs("关闭") + "</a></p></td></tr></table></body></html>";
}

// A connection that has sent `bytes`.
int sendTo(int port, const std::string& bytes)
{
    // The caller owns the returned descriptor and must close it; nothing is read here.
    const int fd = connectTo(port);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return fd;
}

// A request whose answer waits: the peer's receive buffer is small and it does
// not read.
int requestWithoutReading(int port, const std::string& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The receive buffer is shrunk before connect, so the peer's window stays small; a large
    // answer then cannot drain and the server's send stays pending until this side reads.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the result is -1, so callers see the failure in the descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// The server closed the connection without a byte of answer.
bool closedUnanswered(int fd)
{
    bool closed = false;
    // The 10 s limit bounds the wait. Only a close with nothing read counts, so a close after a
    // partial answer fails the check.
    const std::string bytes = readAll(fd, std::chrono::milliseconds(10000), &closed);
    return closed && bytes.empty();
}

std::string pageAnswer(const std::string& sevenBitBody)
{
    // Content-Length is the body's byte count as given; for "feeds" it is 5. That holds only for
    // seven-bit bodies, because the server turns other characters into references before counting.
    return "HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Type: text/html\r\nContent-Length: "
           + std::to_string(sevenBitBody.size()) + "\r\nLast-Modified: *\r\n\r\n" + sevenBitBody;
}

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file is only created here; tests that need the cabinet call openCabinet, and
        // WithoutACabinetOnlyTheFeedRoutesWork relies on it staying closed.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        // The sink appends under m_noticeLock, the same lock notices() takes, so the test thread
        // reads a whole list.
        m_state.setNoticeSink([this](const std::string& t) {
            std::lock_guard g(m_noticeLock);
            m_notices.push_back(t);
        });
        // The routing test expects "/DIR/5" for a request of "/dir/5", so the path reaches this
        // generator upper-cased; m_paths records each call.
        m_router.setGenerator(Route::Dir, [this](const std::string& path, Responder& out) {
            m_paths.push_back(path);
            out.sendPage("dir page " + path);
        });
        m_router.setGenerator(Route::RssList, [](const std::string&, Responder& out) { out.sendPage("feeds"); });
        // The text from the last '.' becomes the type key: "/img/0123.PNG" gives ".PNG", which
        // maps to image/png, while ".bmp" has no type, so its answer carries no Content-Type line.
        m_router.setGenerator(Route::Img, [](const std::string& path, Responder& out) {
            out.sendRaw(path.substr(path.rfind('.')), "PIXELS");
        });
        m_router.setGenerator(Route::Document, [](const std::string& path, Responder& out) {
            // The two throwing paths and /TWICE each yield just the error page in
            // HostCheckAndRouting, so a second send after sendError is not written.
            if (path == "/THROW")
                throw CppSQLite3Exception(1, "boom");
            if (path == "/STD")
                throw std::runtime_error("boom");
            if (path == "/TWICE") {
                out.sendError("first");
                out.sendPage("must not be sent");
                return;
            }
            // The two Chinese characters go out as "&#x4E2D;" and "&#x6587;", as the routing test
            // checks.
            out.sendPage("<p>中 文</p>");
        });
    }
    void openCabinet()
    {
        // The callback given to open ignores whatever text it receives.
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
    }
    void startServer()
    {
        ServerConfig config;
        config.firstPort = testPortBase();
        // The ten-port range lets tests run while some ports are taken; TakesTheFirstFreePort
        // depends on the server trying them in order.
        config.lastPort = testPortBase() + 9;
        ASSERT_TRUE(m_server.start(config));
    }
    // The server closes a connection just after its last byte: wait for its count.
    bool connectionsSettleAt(size_t n)
    {
        // This polls up to 1000 times, 10 ms apart, about 10 s in all. It is needed because the
        // count drops only after the server has closed the socket, which can be later than the
        // client's last read.
        for (int i = 0; i < 1000 && m_server.connectionCount() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_server.connectionCount() == n;
    }
    std::vector<std::string> notices()
    {
        std::lock_guard g(m_noticeLock);
        // A copy is returned, so callers compare sizes before and after without holding the lock.
        return m_notices;
    }

    TempDir m_dir;
    // Members are built in declaration order: m_server takes m_router, which comes from
    // m_workspace, so the workspace must stay declared above the server; the server is also
    // destroyed first.
    Workspace m_workspace{kBase};
    Cabinet& m_cabinet = m_workspace.cabinet();
    AppState& m_state = m_workspace.state();
    Router& m_router = m_workspace.router();
    ContentServer m_server{m_router};
    // Written by the Dir generator without a lock; it is read only after the answers have arrived.
    std::vector<std::string> m_paths;
    std::mutex m_noticeLock;
    std::vector<std::string> m_notices;
};

} // namespace

TEST(ResourceBase, BlanksBecomePercentTwenty)
{
    EXPECT_EQ(kBase, resourceBaseFor("/opt/my app/morvia"));
    EXPECT_EQ("res:///opt/my%20app/morvia//t0.html", resourceLink(kBase, "t0.html"));
}

TEST(ContentTypes, SuffixTableIgnoresCase)
{
    struct
    {
        const char* suffix;
        const char* type;
    } cases[] = {{".PNG", "image/png"},         {".jpg", "image/jpg"}, {".Js", "text/html"},
                 {".zip", "application/x-tar"}, {".bmp", nullptr},     {"png", nullptr}};
    for (auto& c : cases) {
        const char* t = contentTypeForSuffix(c.suffix);
        EXPECT_EQ(c.type ? std::string(c.type) : "<none>", t ? std::string(t) : "<none>") << c.suffix;
    }
}

TEST(RequestParser, LinesHeadersAndVersions)
{
    HttpRequestParser p;
    // Runs of blanks between the method, path and version are accepted. "Bad line" has no colon
    // and is not stored, which is why only two headers remain.
    EXPECT_EQ(HttpRequestParser::Result::NeedMore, p.feed("GET  /dir/5?x=1   HTTP/1.0\r\nHost: a:1\r\nBad line\r\n"));
    // The result stays NeedMore until the blank line, then becomes Route. The body's trailing CR
    // LF comes back as "&".
    EXPECT_EQ(HttpRequestParser::Result::Route, p.feed("X-Y:z\r\n\r\nbody1\r\n"));
    EXPECT_EQ("GET", p.request().method);
    EXPECT_EQ("/dir/5?x=1", p.request().path);
    EXPECT_EQ("HTTP/1.0", p.request().version);
    EXPECT_EQ("x=1", p.request().query);
    ASSERT_EQ(2u, p.request().headers.size());
    // The lookup ignores the case of the name; the value keeps the blank after the colon.
    EXPECT_EQ(" a:1", *p.request().header("host"));
    EXPECT_EQ("body1&", p.request().body);

    HttpRequestParser old; // no version: percent-decoded, answered at once
    // A request line with no version is routed at once without a blank line. The lower-case method
    // is accepted, %20 and '+' become blanks, and the incomplete "%2" stays as written.
    EXPECT_EQ(HttpRequestParser::Result::Route, old.feed("get /a%20b+c%2\r\n"));
    EXPECT_EQ("/a b c%2", old.request().path);

    HttpRequestParser put;
    EXPECT_EQ(HttpRequestParser::Result::Ignore, put.feed("PUT / HTTP/1.0\r\n\r\n"));

    HttpRequestParser longLine;
    // 8192 bytes without a line end are still buffered; the 8193rd byte closes the connection.
    EXPECT_EQ(HttpRequestParser::Result::NeedMore, longLine.feed(std::string(8192, 'a')));
    EXPECT_EQ(HttpRequestParser::Result::Close, longLine.feed("a"));
}

TEST_F(ServerTest, TakesTheFirstFreePort)
{
    // Hold the first two ports of the range.
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(testPortBase() + i));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding and listening make both ports busy, so the server must skip them and take the
        // third port.
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        ASSERT_EQ(0, ::listen(fd, 1));
        held.push_back(fd);
    }
    startServer();
    EXPECT_EQ(testPortBase() + 2, m_server.port());
    for (int fd : held)
        ::close(fd);

    ContentServer second(m_router);
    ServerConfig none;
    // A range of just the port the first server holds leaves nothing free, so start must fail.
    none.firstPort = none.lastPort = m_server.port();
    EXPECT_FALSE(second.start(none));
}

TEST_F(ServerTest, HostCheckAndRouting)
{
    openCabinet();
    startServer();
    const int port = m_server.port();
    const std::string dirPage = pageAnswer("dir page /DIR/5");
    struct
    {
        std::string request;
        std::string answer;
        std::string notice;
    } cases[] = {
        {"GET /dir/5 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n", dirPage, ""},
        {"GET /DIR/5 HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n", dirPage, ""},
        {"GET /dir/5 HTTP/1.0\r\n\r\n", dirPage, ""},
        {"GET /dir/5 HTTP/1.1\r\nHost: 127.0.0.1.example.com:80\r\n\r\n", pageAnswer(expectedErrorPage()),
         "检测到非法请求，来自127.0.0.1.example.com:80"},
        {"GET /dir/5 HTTP/1.1\r\nHost: <b>x</b>\r\n\r\n", pageAnswer(expectedErrorPage()),
         "检测到非法请求，来自&lt;b&gt;x&lt;/b&gt;"},
        {"GET /img/0123.PNG HTTP/1.0\r\n\r\n",
         "HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Type: image/png\r\nContent-Length: 6\r\n"
         "Last-Modified: *\r\n\r\nPIXELS",
         ""},
        {"GET /img/x.bmp HTTP/1.0\r\n\r\n",
         "HTTP/1.0 200 OK\r\nServer: Dadi ZER Uda Dazeri\r\nContent-Length: 6\r\nLast-Modified: *\r\n\r\nPIXELS", ""},
        {"GET /7 HTTP/1.0\r\n\r\n", pageAnswer("<p>&#x4E2D; &#x6587;</p>"), ""},
        {"POST /7 HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", pageAnswer("<p>&#x4E2D; &#x6587;</p>"), ""},
        {"GET /THROW HTTP/1.0\r\n\r\n", pageAnswer(expectedErrorPage()), ""},
        {"GET /STD HTTP/1.0\r\n\r\n", pageAnswer(expectedErrorPage()), ""},
        {"GET /TWICE HTTP/1.0\r\n\r\n", pageAnswer(expectedErrorPage()), ""},
        {"GET /sys/1 HTTP/1.0\r\n\r\n", pageAnswer(expectedErrorPage()), ""},
        {"GET /attach/1 HTTP/1.0\r\n\r\n", "", ""},
        {"GET /search/x HTTP/1.0\r\n\r\n", pageAnswer(expectedErrorPage()), ""}, // no generator yet
    };
    for (auto& c : cases) {
        // Only refused hosts add a notice, exactly one each, carrying the host with its markup
        // escaped, as in the "<b>x</b>" case.
        size_t before = notices().size();
        EXPECT_EQ(c.answer, normalized(exchange(port, {c.request}))) << c.request;
        auto after = notices();
        if (c.notice.empty()) {
            EXPECT_EQ(before, after.size()) << c.request;
        } else {
            ASSERT_EQ(before + 1, after.size()) << c.request;
            EXPECT_EQ(c.notice, after.back());
        }
    }
    // "中" went out as one reference; the length counted the converted bytes.
    EXPECT_NE(std::string::npos, exchange(port, {"GET /7 HTTP/1.0\r\n\r\n"}).find("Content-Length: 24\r\n"));
}

TEST_F(ServerTest, WithoutACabinetOnlyTheFeedRoutesWork)
{
    startServer();
    // With no open cabinet only the feed list answers. The Dir route answers with the error page
    // and never calls its generator, which the empty m_paths proves.
    EXPECT_EQ(pageAnswer("feeds"), normalized(get(m_server.port(), "/rsslist")));
    std::string answer = normalized(get(m_server.port(), "/dir/0"));
    EXPECT_EQ(pageAnswer(expectedErrorPage()), answer);
    EXPECT_TRUE(m_paths.empty());
}

TEST_F(ServerTest, RequestInSeveralReads)
{
    openCabinet();
    startServer();
    // Splits fall inside "GET", the version and even the Host name, so the server must keep
    // partial input across reads.
    std::string answer = exchange(m_server.port(), {"GE", "T /dir/5 HT", "TP/1.0\r\nHo", "st: localhost\r\n", "\r\n"},
                                  std::chrono::milliseconds(30));
    EXPECT_EQ(pageAnswer("dir page /DIR/5"), normalized(answer));
}

TEST_F(ServerTest, UnansweredConnections)
{
    openCabinet();
    startServer();
    // Another method: no answer, and the connection stays until the peer closes.
    int fd = connectTo(m_server.port());
    ::send(fd, "PUT /1 HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL);
    // It starts true, so the next check passes only if readAll reports that the connection is
    // still open.
    bool closed = true;
    EXPECT_EQ("", readAll(fd, std::chrono::milliseconds(300), &closed));
    EXPECT_FALSE(closed);
    // The ignored PUT still holds a connection, even after 300 ms of silence.
    EXPECT_EQ(1u, m_server.connectionCount());

    // A line of 8193 bytes without CR LF: closed without an answer.
    int longFd = connectTo(m_server.port());
    // 5 bytes of "GET /" plus 8188 give 8193, one over the line limit the parser test shows.
    std::string line = "GET /" + std::string(8188, 'a');
    ASSERT_EQ(8193u, line.size());
    ::send(longFd, line.data(), line.size(), MSG_NOSIGNAL);
    EXPECT_EQ("", readAll(longFd, std::chrono::milliseconds(5000), &closed));
    EXPECT_TRUE(closed);
    ::close(longFd);

    // Stopping the server ends the waiting connection's thread too.
    m_server.stop();
    EXPECT_EQ("", readAll(fd, std::chrono::milliseconds(5000), &closed));
    EXPECT_TRUE(closed);
    ::close(fd);
}

TEST_F(ServerTest, ClientsThatDoNotReadDelayNoOne)
{
    // 16 MiB cannot fit the 4096-byte windows of the stalled peers, so their answers stay pending
    // in the server.
    const std::string big(16 * 1024 * 1024, 'x');
    m_router.setGenerator(Route::Print, [&big](const std::string&, Responder& out) { out.sendPage(big); });
    openCabinet();
    ServerConfig config;
    config.firstPort = testPortBase();
    config.lastPort = testPortBase() + 9;
    config.limits.workerThreads = 1;                      // one worker: a send that waited would stop everything
    config.limits.readTimeout = std::chrono::minutes(10); // the idle ones are counted below
    ASSERT_TRUE(m_server.start(config));
    const int port = m_server.port();

    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(connectTo(port));
    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
        const std::string request = "GET /print/1 HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        stalled.push_back(fd);
    }
    // Others are answered while those answers wait, and the cabinet is free.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pageAnswer("dir page /DIR/5"), normalized(get(port, "/dir/5"))) << i;
    {
        // try_to_lock succeeds only if no pending answer holds the cabinet's lock while it waits
        // to be sent.
        std::unique_lock guard(m_cabinet.lock(), std::try_to_lock);
        EXPECT_TRUE(guard.owns_lock());
    }
    // 103 connections are open with one worker configured, yet the count stays at two, so
    // connections do not each get a thread.
    EXPECT_EQ(2u, m_server.threadCount());
    // With the read time-out at ten minutes, none of the 100 idle and 3 stalled connections is
    // dropped.
    EXPECT_TRUE(connectionsSettleAt(idle.size() + stalled.size()));

    // A stalled client that reads at last gets the whole answer.
    const std::string answer = readAll(stalled[0]);
    EXPECT_EQ(pageAnswer(big), normalized(answer));
    for (int fd : idle)
        ::close(fd);
    for (int fd : stalled)
        ::close(fd);
}

TEST_F(ServerTest, LimitsCloseTheConnection)
{
    openCabinet();
    ServerConfig config;
    config.firstPort = testPortBase();
    config.lastPort = testPortBase() + 9;
    // The small limits let each case below trip exactly one of them; the 1.5 s time-out ends the
    // unfinished request.
    config.limits.maxHeaderCount = 4;
    config.limits.maxRequestBytes = 2048;
    config.limits.maxConnections = 6;
    config.limits.readTimeout = std::chrono::milliseconds(1500);
    ASSERT_TRUE(m_server.start(config));
    const int port = m_server.port();
    const std::string dirPage = pageAnswer("dir page /DIR/5");
    auto headers = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "X-" + std::to_string(i) + ": v\r\n";
        return text;
    };
    struct
    {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"headers at the limit", "GET /dir/5 HTTP/1.0\r\n" + headers(4) + "\r\n", dirPage},
        {"one header more", "GET /dir/5 HTTP/1.0\r\n" + headers(5) + "\r\n", ""},
        {"request larger than allowed", "GET /dir/5 HTTP/1.0\r\nX: " + std::string(3000, 'a') + "\r\n\r\n", ""},
        {"body larger than allowed", "POST /dir/5 HTTP/1.0\r\nContent-Length: 4000\r\n\r\n" + std::string(4000, 'b'),
         ""},
        {"request never finished", "GET /dir/5 HTTP/1.0\r\n", ""},
    };
    // Every case must end with a close; only the case at the header limit also gets a page.
    for (auto& c : cases) {
        int fd = connectTo(port);
        ::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
        bool closed = false;
        EXPECT_EQ(c.answer, normalized(readAll(fd, std::chrono::milliseconds(10000), &closed))) << c.what;
        EXPECT_TRUE(closed) << c.what;
        ::close(fd);
    }

    // Connections beyond the limit take the places of the oldest idle ones.
    ASSERT_TRUE(connectionsSettleAt(0));
    std::vector<int> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(connectTo(port));
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectTo(port));
        // Connections 7, 8 and 9 each close the oldest idle one, held[0], held[1] and held[2] in
        // turn.
        EXPECT_TRUE(closedUnanswered(held[static_cast<size_t>(i)])) << i;
    }
    const std::string request = "GET /dir/5 HTTP/1.0\r\n\r\n";
    // held[3] survived the room-making and held[8] was the last newcomer, so both must still be
    // answered.
    for (size_t i : {size_t(3), held.size() - 1}) {
        ::send(held[i], request.data(), request.size(), MSG_NOSIGNAL);
        EXPECT_EQ(dirPage, normalized(readAll(held[i]))) << i;
    }
    for (int fd : held)
        ::close(fd);
}

// At the connection limit a newcomer closes the oldest connection that has not
// sent its request: one that has sent nothing before one that has sent part.
// Connections that are being answered keep their places and their answers.
TEST_F(ServerTest, FullServerMakesRoomForNewcomers)
{
    const std::string big(16 * 1024 * 1024, 'x');
    m_router.setGenerator(Route::Print, [&big](const std::string&, Responder& out) { out.sendPage(big); });
    openCabinet();
    ServerConfig config;
    config.firstPort = testPortBase();
    config.lastPort = testPortBase() + 9;
    // Four places: one answer pending, two partial requests and one silent connection fill them.
    config.limits.maxConnections = 4;
    config.limits.readTimeout = std::chrono::minutes(10); // only room-making closes here
    ASSERT_TRUE(m_server.start(config));
    const int port = m_server.port();
    auto page = [](const char* n) { return pageAnswer(std::string("dir page /DIR/") + n); };

    // The small window keeps this answer pending, so the connection counts as being answered and
    // is never chosen.
    const int answering = requestWithoutReading(port, "GET /print/1 HTTP/1.0\r\n\r\n");
    const int partB = sendTo(port, "GET /dir/5 HT");
    const int partC = sendTo(port, "GET /dir/6 HT");
    const int silent = connectTo(port);
    ASSERT_TRUE(connectionsSettleAt(4));

    // The silent one goes, although both partial requests are older.
    EXPECT_EQ(page("7"), normalized(exchange(port, {"GET /dir/7 HTTP/1.0\r\n\r\n"})));
    EXPECT_TRUE(closedUnanswered(silent));
    // Three remain: the newcomer's exchange has finished and the silent connection is gone.
    ASSERT_TRUE(connectionsSettleAt(3));

    // Nobody silent: the oldest partial request goes.
    const int partD = sendTo(port, "GET /dir/8 HT");
    ASSERT_TRUE(connectionsSettleAt(4));
    EXPECT_EQ(page("9"), normalized(exchange(port, {"GET /dir/9 HTTP/1.0\r\n\r\n"})));
    // partB is closed rather than partC, because it connected earlier.
    EXPECT_TRUE(closedUnanswered(partB));

    // The others kept their places.
    const std::string rest = "TP/1.0\r\n\r\n";
    for (auto [fd, n] : {std::pair{partC, "6"}, std::pair{partD, "8"}}) {
        ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        EXPECT_EQ(page(n), normalized(readAll(fd))) << n;
    }
    EXPECT_EQ(pageAnswer(big), normalized(readAll(answering)));
    for (int fd : {answering, partB, partC, silent, partD})
        ::close(fd);
}

// When every place is taken by a connection being answered, a newcomer is
// closed and the answers all arrive whole.
TEST_F(ServerTest, NewcomerClosedWhenEveryPlaceIsBeingAnswered)
{
    const std::string big(16 * 1024 * 1024, 'x');
    m_router.setGenerator(Route::Print, [&big](const std::string&, Responder& out) { out.sendPage(big); });
    openCabinet();
    ServerConfig config;
    config.firstPort = testPortBase();
    config.lastPort = testPortBase() + 9;
    // Two places, both filled by answers that cannot drain, leave the server nothing to close for
    // a newcomer.
    config.limits.maxConnections = 2;
    ASSERT_TRUE(m_server.start(config));
    const int port = m_server.port();
    std::vector<int> answering;
    for (int i = 0; i < 2; ++i)
        answering.push_back(requestWithoutReading(port, "GET /print/1 HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(connectionsSettleAt(2));
    const int extra = sendTo(port, "GET /dir/5 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(closedUnanswered(extra));
    for (int fd : answering)
        EXPECT_EQ(pageAnswer(big), normalized(readAll(fd)));
    for (int fd : answering)
        ::close(fd);
    ::close(extra);
}

// More idle connections than the (default) limit, opened again and again as a
// process that keeps reconnecting would: every page request is still answered.
TEST_F(ServerTest, IdleFloodDoesNotLockPagesOut)
{
    openCabinet();
    startServer();
    const int port = m_server.port();
    // The default limit is used because startServer sets no limits.
    const size_t limit = ServerLimits::kMaxConnections;
    std::vector<int> flood;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < limit + 20; ++i) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0);
            flood.push_back(fd);
        }
        EXPECT_EQ(pageAnswer("dir page /DIR/5"), normalized(get(port, "/dir/5"))) << round;
        // The oldest of the flood made room (the request above took one more place).
        EXPECT_TRUE(closedUnanswered(flood[flood.size() - limit])) << round;
        for (int fd : flood)
            ::close(fd);
        flood.clear();
        // Waiting for zero keeps one round's connections from counting in the next.
        ASSERT_TRUE(connectionsSettleAt(0));
    }
}

// A peer that sends its header a byte at a time holds its place no longer than
// the read time-out counted from the accept, whatever it keeps sending; others
// are answered meanwhile.
TEST_F(ServerTest, TrickledHeaderIsClosedAtTheReadTimeOut)
{
    openCabinet();
    ServerConfig config;
    config.firstPort = testPortBase();
    config.lastPort = testPortBase() + 9;
    config.limits.readTimeout = std::chrono::milliseconds(300);
    // Only the time-out may close it.
    config.limits.maxHeaderCount = 1000000;
    config.limits.maxRequestBytes = 1000000;
    ASSERT_TRUE(m_server.start(config));
    const int port = m_server.port();

    // One byte every 10 ms, for far longer than the time-out, until the server closes.
    const std::string trickle = "GET /dir/5 HTTP/1.0\r\n" + [] {
        std::string headers;
        for (int i = 0; i < 400; ++i)
            headers += "X-" + std::to_string(i) + ": v\r\n";
        return headers;
    }();
    // Atomic because the peer thread raises it while the main thread polls it.
    std::atomic<size_t> sent{0};
    std::string answer;
    bool closed = false;
    const int slow = connectTo(port);
    ASSERT_GE(slow, 0);
    std::thread slowPeer([&] {
        for (char c : trickle) {
            pollfd p{slow, POLLIN, 0};
            // The 10 ms poll both paces the bytes and notices an answer or a close, since a closed
            // socket reads as ready.
            if (::poll(&p, 1, 10) > 0) {
                answer = readAll(slow, std::chrono::milliseconds(5000), &closed);
                return;
            }
            // After the server closes, a send fails and the loop stops early.
            if (::send(slow, &c, 1, MSG_NOSIGNAL) != 1)
                break;
            ++sent;
        }
        answer = readAll(slow, std::chrono::milliseconds(5000), &closed);
    });
    // Waiting for three bytes makes sure the slow connection is accepted and mid-request before
    // the other request is made.
    while (sent < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pageAnswer("dir page /DIR/6"), normalized(get(port, "/dir/6")));
    slowPeer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ("", answer);
    // Fewer bytes sent than the whole trickle shows the close came from the time-out, not from the
    // end of the input.
    EXPECT_LT(sent.load(), trickle.size()) << "the server waited for the whole trickle";
    ::close(slow);
}
