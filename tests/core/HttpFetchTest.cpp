/*
 * Runs HttpFetch against a local TestHttpServer and checks the FetchResult it returns in each
 * case: HTTP status handling, redirect limits and schemes, which URLs are accepted, size caps,
 * stalls, refused connections, cancellation, downloads into files or descriptors, and concurrent
 * requests. Each test starts its own server and registers the paths it answers, either as fixed
 * replies or as handlers. The quick() options keep failing cases short. Across the tests, ok,
 * failure, status, body, bytes, contentType and effectiveUrl are each checked against what the
 * server was told to send.
 */
#include "core/net/HttpFetch.h"

#include "TestHttpServer.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace morvia;
using morvia::test::ClosedPort;
using morvia::test::reply;
using morvia::test::TempDir;
using morvia::test::TestHttpRequest;
using morvia::test::TestHttpResponse;
using morvia::test::TestHttpServer;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Short limits so that failing paths end quickly.
FetchOptions quick()
{
    // Connection within 2 s, whole transfer within 10 s.
    FetchOptions o;
    o.connectTimeout = std::chrono::milliseconds(2000);
    o.totalTimeout = std::chrono::milliseconds(10000);
    return o;
}

} // namespace

TEST(HttpFetch, OkAndErrorStatus)
{
    TestHttpServer server;
    // The served path includes the query, so the request must keep the query unchanged.
    server.serve("/a.xml?x=1&y=2", reply("<rss/>", 200, "application/rss+xml; charset=utf-8"));
    server.serve("/gone", reply("no such page", 404));
    server.serve("/empty404", reply("", 404));
    server.serve("/notmodified", reply("", 304));

    FetchResult r = HttpFetch::get(server.url("/a.xml?x=1&y=2"), quick());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(FetchFailure::None, r.failure);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("<rss/>", r.body);
    // bytes counts the six bytes of "<rss/>".
    EXPECT_EQ(6u, r.bytes);
    EXPECT_EQ("application/rss+xml; charset=utf-8", r.contentType);
    EXPECT_EQ(server.url("/a.xml?x=1&y=2"), r.effectiveUrl);

    // A 404 with a body, a 404 without one and a 304 all fail as HttpStatus. The body is empty
    // even when the server sent one.
    for (const char* path : {"/gone", "/empty404", "/notmodified"}) {
        r = HttpFetch::get(server.url(path), quick());
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(FetchFailure::HttpStatus, r.failure) << path;
        EXPECT_EQ(path == std::string("/notmodified") ? 304 : 404, r.status) << path;
        EXPECT_EQ("", r.body) << path;
        EXPECT_FALSE(r.message.empty()) << path;
    }
}

TEST(HttpFetch, RedirectsAreBoundedAndStayOnHttp)
{
    TestHttpServer server;
    // /r3 reaches /final through three redirects: a relative one, a 301, and one to an absolute
    // URL.
    server.serve("/r3", TestHttpServer::redirect("/r2"));
    server.serve("/r2", TestHttpServer::redirect("/r1", 301));
    server.serve("/r1", TestHttpServer::redirect(server.url("/final")));
    server.serve("/final", reply("arrived"));
    server.serve("/loop", TestHttpServer::redirect("/loop"));
    server.serve("/tofile", TestHttpServer::redirect("file:///etc/passwd"));
    server.serve("/toftp", TestHttpServer::redirect("ftp://127.0.0.1/x"));

    FetchResult r = HttpFetch::get(server.url("/r3"), quick());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ("arrived", r.body);
    EXPECT_EQ(server.url("/final"), r.effectiveUrl);

    // The chain needs three redirects, so a limit of two fails with no body.
    FetchOptions two = quick();
    two.maxRedirects = 2;
    r = HttpFetch::get(server.url("/r3"), two);
    EXPECT_EQ(FetchFailure::TooManyRedirects, r.failure);
    EXPECT_EQ("", r.body);

    // The loop ends as TooManyRedirects and reports the status of the last response, the 302 that
    // redirect() sends when no code is given.
    r = HttpFetch::get(server.url("/loop"), quick());
    EXPECT_EQ(FetchFailure::TooManyRedirects, r.failure);
    EXPECT_EQ(302, r.status);

    // Redirects to file: and ftp: are refused as BadUrl rather than followed.
    for (const char* path : {"/tofile", "/toftp"}) {
        r = HttpFetch::get(server.url(path), quick());
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(FetchFailure::BadUrl, r.failure) << path;
        EXPECT_EQ("", r.body) << path;
    }
}

// The scheme check ignores case but rejects a leading space, a missing scheme and an empty string.
// Only the non-http cases are fetched, since the http ones point at .invalid hosts.
TEST(HttpFetch, OnlyHttpUrlsAreFetched)
{
    TempDir dir;
    const std::string secret = dir.write("secret.txt", "secret words");
    struct
    {
        const char* url;
        bool http;
    } cases[] = {
        {"http://example.invalid/", true},
        {"HTTPS://example.invalid/", true},
        {"HtTp://x", true},
        {"file:///etc/passwd", false},
        {"ftp://example.invalid/", false},
        {"gopher://x/", false},
        {"example.com/feed", false},
        {"", false},
        {" http://x/", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.http, HttpFetch::isHttpUrl(c.url)) << c.url;
        if (!c.http) {
            FetchResult r = HttpFetch::get(c.url, quick());
            EXPECT_EQ(FetchFailure::BadUrl, r.failure) << c.url;
        }
    }
    FetchResult r = HttpFetch::get("file://" + secret, quick());
    EXPECT_EQ(FetchFailure::BadUrl, r.failure);
    EXPECT_EQ("", r.body);
}

TEST(HttpFetch, SizeCapWithAndWithoutDeclaredLength)
{
    TestHttpServer server;
    const std::string big(5000, 'x');
    server.serve("/declared", reply(big));
    TestHttpResponse undeclared = reply(big);
    undeclared.sendLength = false;
    server.serve("/undeclared", undeclared);
    server.serve("/exact", reply(std::string(1000, 'y')));

    // With a 1000-byte cap, 5000 bytes fail whether or not a length is declared. Exactly 1000
    // bytes pass, so the cap includes its limit.
    FetchOptions capped = quick();
    capped.maxBytes = 1000;
    for (const char* path : {"/declared", "/undeclared"}) {
        FetchResult r = HttpFetch::get(server.url(path), capped);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(FetchFailure::TooLarge, r.failure) << path;
        EXPECT_EQ("", r.body) << path;
    }
    FetchResult r = HttpFetch::get(server.url("/exact"), capped);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(1000u, r.body.size());
}

TEST(HttpFetch, StalledTransfersTimeOut)
{
    TestHttpServer server;
    // Head and ten bytes of a promised thousand, then silence.
    TestHttpResponse stalled = reply("0123456789");
    // The head promises 1000 bytes, only ten are sent, and stall keeps the connection open without
    // more data.
    stalled.declaredLength = 1000;
    stalled.stall = true;
    server.serve("/stall", stalled);

    FetchOptions total = quick();
    // Only the 300 ms total limit can end this fetch.
    total.totalTimeout = std::chrono::milliseconds(300);
    FetchResult r = HttpFetch::get(server.url("/stall"), total);
    EXPECT_EQ(FetchFailure::Timeout, r.failure) << r.message;
    EXPECT_EQ("", r.body);

    FetchOptions slow = quick();
    // The slow-transfer limit (under 1000 bytes in one second) must also end the stall before the
    // 10 s total limit.
    slow.lowSpeedBytes = 1000;
    slow.lowSpeedTime = std::chrono::seconds(1);
    r = HttpFetch::get(server.url("/stall"), slow);
    EXPECT_EQ(FetchFailure::Timeout, r.failure) << r.message;
}

TEST(HttpFetch, ClosedPortIsAConnectFailure)
{
    ClosedPort closed;
    FetchResult r = HttpFetch::get(closed.url("/feed.xml"), quick());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(FetchFailure::Connect, r.failure) << r.message;
    // No response ever arrives, so status stays 0.
    EXPECT_EQ(0, r.status);
}

TEST(HttpFetch, CancelStopsARunningTransfer)
{
    TestHttpServer server;
    std::promise<void> arrived;
    // The promise is set once the request reaches the server, so cancel is raised only while the
    // transfer is running. A promise can be set only once, so this handler must not run a second
    // time.
    server.on("/slow", [&](const TestHttpRequest&) {
        arrived.set_value();
        TestHttpResponse r = reply("abc");
        r.declaredLength = 100;
        r.stall = true;
        return r;
    });
    std::atomic<bool> cancel{false};
    FetchOptions o = quick();
    o.cancel = &cancel;
    // The fetch runs on another thread and reads the shared atomic flag through o.cancel.
    auto pending = std::async(std::launch::async, [&] { return HttpFetch::get(server.url("/slow"), o); });
    arrived.get_future().wait();
    cancel = true;
    FetchResult r = pending.get();
    EXPECT_EQ(FetchFailure::Cancelled, r.failure);

    // Raised before the start, nothing is asked.
    const size_t asked = server.paths().size();
    r = HttpFetch::get(server.url("/slow"), o);
    EXPECT_EQ(FetchFailure::Cancelled, r.failure);
    EXPECT_EQ(asked, server.paths().size());
}

TEST(HttpFetch, DownloadsIntoFilesWithProgress)
{
    TempDir dir;
    TestHttpServer server;
    std::string body;
    // The body is the numbers 0 to 19999, one per line: 20 + 270 + 3600 + 45000 + 60000 = 108890
    // bytes.
    for (int i = 0; i < 20000; ++i)
        body += std::to_string(i) + "\n";
    server.serve("/big.bin", reply(body, 200, "application/octet-stream"));
    server.serve("/missing", reply("nope", 404));

    uint64_t last = 0;
    uint64_t expected = 0;
    FetchOptions o = quick();
    // Progress must never go backwards; its last call must report the full size as both received
    // and total.
    o.progress = [&](uint64_t received, uint64_t total) {
        EXPECT_GE(received, last);
        last = received;
        expected = total;
    };
    const std::string target = dir.file("big.bin");
    FetchResult r = HttpFetch::downloadToFile(server.url("/big.bin"), target, o);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(body, readFile(target));
    EXPECT_EQ(body.size(), r.bytes);
    EXPECT_EQ("", r.body);
    EXPECT_EQ(body.size(), last);
    EXPECT_EQ(body.size(), expected);

    // A failed download leaves the old file as it was and no stray file.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    r = HttpFetch::downloadToFile(server.url("/missing"), target, quick());
    EXPECT_EQ(FetchFailure::HttpStatus, r.failure);
    EXPECT_EQ("old", readFile(target));
    FetchOptions capped = quick();
    capped.maxBytes = 100;
    r = HttpFetch::downloadToFile(server.url("/big.bin"), target, capped);
    EXPECT_EQ(FetchFailure::TooLarge, r.failure);
    EXPECT_EQ("old", readFile(target));
    // Only the target file is left in the folder: the failed downloads left no partial file
    // behind.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));

    // A target in a folder that does not exist fails as Write.
    r = HttpFetch::downloadToFile(server.url("/big.bin"), dir.file("no/such/folder/x"), quick());
    EXPECT_EQ(FetchFailure::Write, r.failure);

    // Into a descriptor the caller owns.
    const std::string fdPath = dir.file("fd.bin");
    // The caller opens and closes the descriptor; download only writes into it.
    int fd = ::open(fdPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    r = HttpFetch::download(server.url("/big.bin"), fd, quick());
    ::close(fd);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(body, readFile(fdPath));
}

TEST(HttpFetch, ConcurrentFetchesKeepTheirOwnBodies)
{
    TestHttpServer server;
    // Echoes the path after "/n/", so "/n/5" answers "5", and each future must get its own number
    // back.
    server.on("/n/*", [](const TestHttpRequest& r) { return reply(r.path.substr(3)); });
    std::vector<std::future<FetchResult>> pending;
    for (int i = 0; i < 8; ++i)
        pending.push_back(std::async(
            std::launch::async, [&, i] { return HttpFetch::get(server.url("/n/" + std::to_string(i)), quick()); }));
    for (int i = 0; i < 8; ++i) {
        FetchResult r = pending[i].get();
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(std::to_string(i), r.body);
    }
}
