#pragma once
// The program's one HTTP client (libcurl): feeds, pictures fetched by the save
// pipeline and the update check all go through it.
//
// Only http and https, also across redirects; TLS peers are verified; no
// cookies are kept. Every fetch is bounded: redirects, connect and total time,
// a low-speed abort and a byte cap all come from FetchOptions. A final status
// outside 200-299 is a failure that keeps the status.
//
// Threads: every function may be called from any thread, concurrently; each
// call uses a handle of its own. Nothing here throws for network trouble: the
// result says what happened. Only std::bad_alloc may escape.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvia {

enum class FetchFailure {
    None,
    BadUrl,           // not an http(s) URL, or malformed; also a redirect to another scheme
    Connect,          // name not resolved, connection refused or unreachable
    Timeout,          // connect or total time-out, or too slow for too long
    TooManyRedirects, // more redirects than allowed
    TooLarge,         // more bytes than allowed
    HttpStatus,       // the final answer was not 2xx (status kept)
    Cancelled,        // the cancel flag was raised
    Tls,              // certificate or handshake failure
    Write,            // the target file could not be written
    Network,          // anything else on the way (reset, bad framing, ...)
};

struct FetchOptions
{
    int maxRedirects = 5;
    // Schemes a redirect may lead to ("https" keeps a fetch on TLS).
    std::string redirectProtocols = "http,https";
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
    // Abort when fewer than lowSpeedBytes per second arrive for lowSpeedTime
    // (libcurl measures this in whole seconds; lowSpeedBytes 0 turns it off).
    long lowSpeedBytes = 64;
    std::chrono::seconds lowSpeedTime{15};
    // Bytes of the (decoded) body at most; beyond them the fetch fails with TooLarge.
    uint64_t maxBytes = 8u << 20;
    // Polled while the transfer runs; setting it ends the fetch with Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Called from the fetching thread as bytes arrive: (received, expected or 0).
    std::function<void(uint64_t received, uint64_t expected)> progress;
    std::string userAgent = "Morvia/" MORVIA_VERSION;
};

struct FetchResult
{
    bool ok = false;
    FetchFailure failure = FetchFailure::None;
    long status = 0;          // last HTTP status seen (0 when none arrived)
    std::string body;         // the body (in-memory fetches only)
    uint64_t bytes = 0;       // body bytes received (and written, for downloads)
    std::string contentType;  // as the server sent it, "" when absent
    std::string effectiveUrl; // after redirects
    std::string message;      // short English description of a failure, for logs
};

class HttpFetch
{
public:
    // Fetches url into memory.
    static FetchResult get(const std::string& url, const FetchOptions& options = {});

    // Streams the body into an open file descriptor (written at its current
    // offset; the caller owns and closes it). On failure the descriptor may
    // hold part of the body.
    static FetchResult download(const std::string& url, int fd, const FetchOptions& options = {});

    // Streams the body into a private temporary file beside path, then renames
    // it over path. On failure path is left as it was and nothing remains of
    // the temporary file. The new file is readable by its owner only.
    static FetchResult downloadToFile(const std::string& url, const std::string& path,
                                      const FetchOptions& options = {});

    // True for a URL that starts with "http://" or "https://" in any letter case.
    static bool isHttpUrl(std::string_view url);
};

} // namespace morvia
