/*
 * Fetches one http or https URL with libcurl, either into a string (get) or through a descriptor
 * (download, downloadToFile). perform sets up one easy handle with the options' limits, TLS
 * verification and proxy exceptions, and gives onWrite and onProgress a shared Transfer record.
 * onWrite stops at an unwanted status or at the byte cap and leaves flags that failureFor uses to
 * tell those stops from a failed write. downloadToFile writes to a temporary file beside the
 * target and renames it only after a complete, synced download.
 */
#include "core/net/HttpFetch.h"
#include "core/text/Escape.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace morvia {
namespace {

void initCurlOnce()
{
    // curl_global_init is not thread-safe in the libcurl we build against.
    static std::once_flag once;
    // call_once runs the global init at most once, however many threads fetch at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer's state, shared by the callbacks through their user pointer. A non-null body
// selects memory; otherwise fd receives the bytes.
struct Transfer
{
    CURL* handle = nullptr;
    const FetchOptions* options = nullptr;
    std::string* body = nullptr; // in-memory fetch
    int fd = -1;                 // download
    uint64_t received = 0;
    // Starts at UINT64_MAX, so the first call with any smaller count is reported.
    uint64_t lastProgress = UINT64_MAX;
    bool tooLarge = false;
    bool badStatus = false;
    bool writeFailed = false;
    int writeErrno = 0;
};

// Loops over short writes and retries on EINTR. On any other error it stores errno in `error` and
// returns false.
bool writeAll(int fd, const char* data, size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returning anything other than `length` makes libcurl abort the transfer with CURLE_WRITE_ERROR.
// The flag set before such a return tells failureFor why.
size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    long status = 0;
    // Read for each chunk, so while redirects are followed it is the status of the response now
    // arriving.
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    // The body of a redirect is not what was asked for.
    if (status >= 300 && status < 400)
        return length;
    // An error page is not worth receiving: stop at its first bytes.
    if (status < 200 || status >= 300) {
        t.badStatus = true;
        return 0;
    }
    // The cap counts what has been accepted: with maxBytes 1000 and 900 received, a chunk of 200
    // stops the transfer rather than being cut.
    if (t.received + length > t.options->maxBytes) {
        t.tooLarge = true;
        return 0;
    }
    if (t.body) {
        if (t.body->empty()) {
            // One allocation for a body of announced size (a hint only: a
            // compressed answer announces fewer bytes than it delivers).
            curl_off_t announced = -1;
            curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0 && static_cast<uint64_t>(announced) <= t.options->maxBytes)
                t.body->reserve(static_cast<size_t>(announced));
        }
        t.body->append(data, length);
    } else if (!writeAll(t.fd, data, length, t.writeErrno)) {
        t.writeFailed = true;
        return 0;
    }
    t.received += length;
    return length;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which failureFor maps to
// Cancelled.
int onProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    if (t.options->cancel && t.options->cancel->load())
        return 1;
    // The progress callback is passed on only when the received count has changed since the last
    // report.
    if (t.options->progress && static_cast<uint64_t>(received) != t.lastProgress) {
        t.lastProgress = static_cast<uint64_t>(received);
        t.options->progress(static_cast<uint64_t>(received), static_cast<uint64_t>(expected));
    }
    return 0;
}

// Loopback never goes through a proxy; the user's own exceptions are kept
// (setting the option replaces what libcurl would read from the environment).
std::string noProxyList()
{
    std::string list;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) {
            if (std::strcmp(value, "*") == 0)
                return "*";
            list = std::string(value) + ",";
            break;
        }
    }
    return list + "localhost,127.0.0.1,::1";
}

// Maps libcurl's code to a FetchFailure. For CURLE_WRITE_ERROR the flags onWrite set decide, and
// with neither flag set the descriptor write failed.
FetchFailure failureFor(CURLcode rc, const Transfer& t)
{
    switch (rc) {
    case CURLE_OK:
        return FetchFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return FetchFailure::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return FetchFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return FetchFailure::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return FetchFailure::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return FetchFailure::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
        return FetchFailure::Cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return FetchFailure::Tls;
    case CURLE_WRITE_ERROR:
        if (t.tooLarge)
            return FetchFailure::TooLarge;
        if (t.badStatus)
            return FetchFailure::HttpStatus;
        return FetchFailure::Write;
    default:
        return FetchFailure::Network;
    }
}

// Rejects a non-http URL, or a cancel flag that is already set, before libcurl is touched. A
// non-null body receives the data and fd is then ignored.
FetchResult perform(const std::string& url, const FetchOptions& options, std::string* body, int fd)
{
    FetchResult result;
    if (!HttpFetch::isHttpUrl(url)) {
        result.failure = FetchFailure::BadUrl;
        result.message = "only http and https URLs are fetched";
        return result;
    }
    if (options.cancel && options.cancel->load()) {
        result.failure = FetchFailure::Cancelled;
        result.message = "cancelled";
        return result;
    }
    initCurlOnce();
    // The unique_ptr cleans up the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        result.failure = FetchFailure::Network;
        result.message = "libcurl could not make a handle";
        return result;
    }
    CURL* h = handle.get();
    Transfer t;
    t.handle = h;
    t.options = &options;
    t.body = body;
    t.fd = fd;
    // libcurl writes its error text here; if it stays empty, the message falls back to
    // curl_easy_strerror.
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string noProxy = noProxyList();

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only http and https are allowed for the first request; the caller's redirectProtocols limit
    // redirect targets.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.redirectProtocols.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    // A declared Content-Length above the cap ends the transfer as CURLE_FILESIZE_EXCEEDED before
    // any body arrives. onWrite enforces the cap when no length is declared.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl then uses no signals for its timeouts, which a multithreaded program needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
    // Every encoding libcurl knows; the byte cap counts decoded bytes, so a
    // compressed bomb stops at the cap too.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Larger reads than the 16 KiB default: fewer wake-ups for a feed of megabytes.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Without this setting libcurl never calls onProgress, so cancellation would not be seen
    // during the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);

    // Read even after a failure; it stays 0 when no response arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (char* type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.contentType = type;
    if (char* effective = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.effectiveUrl = effective;
    result.bytes = t.received;

    result.failure = failureFor(rc, t);
    // A declared length over the cap is refused before the status is looked
    // at; an error answer is still reported as one.
    if (result.failure == FetchFailure::TooLarge && result.status != 0 && (result.status < 200 || result.status >= 400))
        result.failure = FetchFailure::HttpStatus;
    // A transfer that ended cleanly but whose last status is outside 200-299 still counts as a
    // failure.
    if (result.failure == FetchFailure::None && (result.status < 200 || result.status >= 300))
        result.failure = FetchFailure::HttpStatus;

    switch (result.failure) {
    case FetchFailure::None:
        result.ok = true;
        break;
    case FetchFailure::HttpStatus:
        result.message = "HTTP status " + std::to_string(result.status);
        break;
    case FetchFailure::TooLarge:
        result.message = "larger than " + std::to_string(options.maxBytes) + " bytes";
        break;
    case FetchFailure::Write:
        result.message = std::string("write failed: ") + std::strerror(t.writeErrno ? t.writeErrno : EIO);
        break;
    case FetchFailure::Cancelled:
        result.message = "cancelled";
        break;
    default:
        result.message = *errorText ? errorText : curl_easy_strerror(rc);
        break;
    }
    // A failed get therefore never returns a partial body.
    if (!result.ok && body)
        body->clear();
    return result;
}

} // namespace

bool HttpFetch::isHttpUrl(std::string_view url)
{
    return startsWithIgnoringAsciiCase(url, "http://") || startsWithIgnoringAsciiCase(url, "https://");
}

FetchResult HttpFetch::get(const std::string& url, const FetchOptions& options)
{
    std::string body;
    FetchResult result = perform(url, options, &body, -1);
    result.body = std::move(body);
    return result;
}

// The descriptor remains the caller's and is not closed here.
FetchResult HttpFetch::download(const std::string& url, int fd, const FetchOptions& options)
{
    return perform(url, options, nullptr, fd);
}

FetchResult HttpFetch::downloadToFile(const std::string& url, const std::string& path, const FetchOptions& options)
{
    // mkostemp replaces the six X's with a unique name and opens the file, and O_CLOEXEC keeps it
    // from child processes. The file sits beside the target, so the rename stays within one
    // filesystem.
    std::string temp = path + ".part-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        FetchResult result;
        result.failure = FetchFailure::Write;
        result.message = std::string("cannot create a file beside ") + path + ": " + std::strerror(errno);
        return result;
    }
    FetchResult result = perform(url, options, nullptr, fd);
    // fsync runs before the rename, so the file that appears under `path` already has its data on
    // disk.
    if (result.ok && ::fsync(fd) != 0) {
        result.ok = false;
        result.failure = FetchFailure::Write;
        result.message = std::string("write failed: ") + std::strerror(errno);
    }
    ::close(fd);
    // rename replaces any existing file at path in one step, so readers see either the old file or
    // the whole new one.
    if (result.ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        result.ok = false;
        result.failure = FetchFailure::Write;
        result.message = std::string("cannot replace ") + path + ": " + std::strerror(errno);
    }
    // Any failure, including a failed fsync or rename, removes the partial file and leaves path as
    // it was.
    if (!result.ok)
        ::unlink(temp.c_str());
    return result;
}

} // namespace morvia
