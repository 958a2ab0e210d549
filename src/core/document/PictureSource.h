#pragma once
// Where the save takes the bytes of one picture of an edited document: the
// address (an <img> "src") says whether the picture is already in the
// cabinet, built in, a local file, a data: URL or a web address; load() reads
// it within fixed limits. Only bytes that carry a picture signature are
// accepted, so an address naming some other file (a key, a page) stores nothing.
//
// Threads: a PictureSource is immutable after construction; classify() and
// load() may run on several threads at once. Nothing here throws for bad
// input or network trouble: the result says what happened.

#include "core/net/LocalAddress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvia {

struct PictureLimits
{
    uint64_t maxBytes = 32ull << 20;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds timeout{60000}; // a whole web picture
    long lowSpeedBytes = 256;                 // abort below this many bytes per second ...
    std::chrono::seconds lowSpeedTime{20};    // ... for this long
    int maxRedirects = 5;
};

// What a web fetch brought: the body, or why there is none.
struct FetchedPicture
{
    bool ok = false;
    std::string body;
    std::string failure;
};

// Fetches one http(s) address. Must honour the limits (redirects only to
// http(s)), keep no cookies, verify TLS and stop soon after *cancel is set.
using PictureFetcher =
    std::function<FetchedPicture(const std::string& url, const PictureLimits& limits, const std::atomic<bool>* cancel)>;

// The program's fetcher (libcurl).
FetchedPicture fetchPictureOverHttp(const std::string& url, const PictureLimits& limits,
                                    const std::atomic<bool>* cancel);

enum class PictureOrigin {
    None,        // an empty address
    Stored,      // already in the cabinet: "http://127.0.0.1:PORT/img/" or "/img/", then 32 hex digits
    Builtin,     // a picture of the program: "sysimage/...", "sysimage_..."
    Unsupported, // a "res:" or relative address the cabinet cannot hold
    File,        // "file:///..."
    Data,        // "data:image/...;base64,..."
    Web,         // "http://", "https://"
    Other,       // any other scheme: never read
};

struct PictureAddress
{
    PictureOrigin origin = PictureOrigin::None;
    std::string digest;    // Stored: the upper-case digest
    std::string rewritten; // Builtin: the address to store instead ("" keeps it)
};

struct PictureLoad
{
    bool ok = false;
    std::string bytes;
    std::string digest;    // MD5, 32 upper-case hexadecimal digits
    std::string extension; // ".gif", ".jpg" or ".png", letter case as found
    std::string failure;   // why not, for logs and tests
};

class PictureSource
{
public:
    // `port` is the local content server's; `resourceBase` the base of "res:" addresses.
    PictureSource(const LocalAddress& server, std::string resourceBase, PictureLimits limits = {},
                  PictureFetcher fetcher = {});

    PictureAddress classify(std::string_view src) const;
    // Reads a File, Data or Web address; any other origin is not loadable.
    PictureLoad load(std::string_view src, const std::atomic<bool>* cancel = nullptr) const;

    const PictureLimits& limits() const { return m_limits; }

    // The stored suffix: from the last "." of the address to its end when
    // that is ".gif", ".jpg" or ".png" in any letter case (kept as found),
    // else ".jpg". The server sends pictures by this suffix, so nothing
    // stored can come back as a page.
    static std::string extension(std::string_view src);
    // PNG, JPEG, GIF, BMP, WebP or ICO by their first bytes.
    static bool hasPictureSignature(std::string_view bytes);
    // The local path of a "file:" address: percent escapes decoded ("+"
    // stays "+"); empty host or "localhost" only; nothing for other forms.
    static std::optional<std::string> filePath(std::string_view src);
    // The whole content of a regular file of at most maxBytes bytes.
    static std::optional<std::string> readFile(const std::string& path, uint64_t maxBytes,
                                               std::string* failure = nullptr);
    // The bytes of a base64 "data:image/..." address of at most maxBytes bytes.
    static std::optional<std::string> decodeDataUrl(std::string_view src, uint64_t maxBytes);

private:
    std::string m_localImg; // "http://127.0.0.1:PORT/img/"
    std::string m_resourceBase;
    PictureLimits m_limits;
    PictureFetcher m_fetcher;
};

} // namespace morvia
