/*
 * Decides where the bytes of one picture address come from and reads them within the save's
 * limits. classify() sorts an address by its prefix. load() uses that result to pick a reader for
 * a file, data or web address, then puts every result through the same checks: not empty, within
 * maxBytes, and a known picture signature. Only then is the MD5 digest taken. Web reads go through
 * the stored fetcher, which defaults to fetchPictureOverHttp.
 */
#include "core/document/PictureSource.h"

#include "core/document/EditorText.h"
#include "core/net/UrlResolve.h"
#include "core/text/Digest.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvia {
namespace {

// True exactly when hexDigitValue gives a non-negative value for c.
bool isHex(char c)
{
    return hexDigitValue(c) >= 0;
}

// 32 hexadecimal digits, then nothing or a short suffix: the digest, upper case.
std::optional<std::string> digestAddress(std::string_view rest)
{
    // The digest must be followed by nothing, or by "." and up to eight ASCII letters or digits:
    // "<32 hex>.png" passes, while "<32 hex>.tar.gz" or "<32 hex>?x" fails.
    if (rest.size() < 32)
        return std::nullopt;
    for (size_t i = 0; i < 32; ++i)
        if (!isHex(rest[i]))
            return std::nullopt;
    std::string_view tail = rest.substr(32);
    if (!tail.empty()) {
        if (tail[0] != '.' || tail.size() > 9)
            return std::nullopt;
        for (char c : tail.substr(1))
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return std::nullopt;
    }
    std::string digest(rest.substr(0, 32));
    // Only a to f are raised, so "ab…" and "AB…" name the same stored picture.
    for (char& c : digest)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return digest;
}

std::string_view trimmedUrl(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// A little-endian 32-bit value from the four bytes at `at`; the caller must make sure `at + 3` is
// inside `b`.
uint32_t le32(std::string_view b, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at]))
           | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
           | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
           | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Both base64 alphabets are accepted: '+' and '-' both give 62, and '/' and '_' both give 63. Any
// other character gives -1.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

} // namespace

// An empty fetcher falls back to fetchPictureOverHttp, so m_fetcher is always callable.
PictureSource::PictureSource(const LocalAddress& server, std::string resourceBase, PictureLimits limits,
                             PictureFetcher fetcher)
    : m_localImg(server.url("/img/"))
    , m_resourceBase(std::move(resourceBase))
    , m_limits(limits)
    , m_fetcher(fetcher ? std::move(fetcher) : PictureFetcher(&fetchPictureOverHttp))
{
}

PictureAddress PictureSource::classify(std::string_view src) const
{
    PictureAddress a;
    const std::string_view s = trimmedUrl(src);
    if (s.empty())
        return a;
    // Already stored: our own server's picture address, absolute as the
    // editor holds it, or relative as a stored body holds it.
    for (std::string_view prefix : {std::string_view(m_localImg), std::string_view("/img/")}) {
        if (s.substr(0, prefix.size()) == prefix) {
            if (auto digest = digestAddress(s.substr(prefix.size()))) {
                a.origin = PictureOrigin::Stored;
                a.digest = std::move(*digest);
                return a;
            }
        }
    }
    // Relative built-in addresses are stored as they are, so `rewritten` stays empty.
    if (s.substr(0, 9) == "sysimage/" || s.substr(0, 9) == "sysimage_") {
        a.origin = PictureOrigin::Builtin;
        return a;
    }
    if (startsWithIgnoringAsciiCase(s, "res:")) {
        const std::string_view builtinDir = "//sysimage/";
        if (const size_t at = s.find("sysimage_"); at != std::string_view::npos) {
            a.origin = PictureOrigin::Builtin;
            a.rewritten = std::string(s.substr(at));
        } else if (const size_t dir = s.find(builtinDir); dir != std::string_view::npos) {
            a.origin = PictureOrigin::Builtin;
            a.rewritten = "sysimage/" + std::string(s.substr(dir + builtinDir.size()));
        } else {
            a.origin = PictureOrigin::Unsupported;
        }
        return a;
    }
    // These tests come after Stored and Builtin, so an absolute local picture address is never
    // taken as Web.
    if (startsWithIgnoringAsciiCase(s, "file:"))
        a.origin = PictureOrigin::File;
    else if (startsWithIgnoringAsciiCase(s, "data:"))
        a.origin = PictureOrigin::Data;
    else if (startsWithIgnoringAsciiCase(s, "http://") || startsWithIgnoringAsciiCase(s, "https://"))
        a.origin = PictureOrigin::Web;
    else if (hasUrlScheme(s))
        a.origin = PictureOrigin::Other;
    else
        a.origin = PictureOrigin::Unsupported;
    return a;
}

PictureLoad PictureSource::load(std::string_view src, const std::atomic<bool>* cancel) const
{
    PictureLoad out;
    const std::string_view s = trimmedUrl(src);
    std::optional<std::string> bytes;
    // classify() sees the already trimmed address, so both steps agree on the same text.
    switch (classify(s).origin) {
    case PictureOrigin::File:
        // No path for a remote host or a malformed address; the failure says so, and no read is
        // tried.
        if (auto path = filePath(s))
            bytes = readFile(*path, m_limits.maxBytes, &out.failure);
        else
            out.failure = "not a local file address";
        // The suffix is set even when the read failed; callers go by `ok`.
        out.extension = extension(s);
        break;
    case PictureOrigin::Data:
        // Nothing comes back when the address is not base64 image data or its decoded size is over
        // the limit.
        bytes = decodeDataUrl(s, m_limits.maxBytes);
        if (!bytes)
            out.failure = "not a base64 picture data address within the limit";
        // The media type names the kind; such an address has no suffix.
        out.extension = startsWithIgnoringAsciiCase(s, "data:image/png")   ? ".png"
                        : startsWithIgnoringAsciiCase(s, "data:image/gif") ? ".gif"
                                                                           : ".jpg";
        break;
    case PictureOrigin::Web: {
        // A save that is already cancelled does not start a request.
        if (cancel && cancel->load()) {
            out.failure = "cancelled";
            return out;
        }
        FetchedPicture f = m_fetcher(std::string(s), m_limits, cancel);
        if (f.ok)
            bytes = std::move(f.body);
        else
            out.failure = f.failure.empty() ? "fetch failed" : f.failure;
        out.extension = extension(s);
        break;
    }
    default:
        out.failure = "not a loadable address";
        return out;
    }
    // Each reader that gave no bytes has already set `failure`.
    if (!bytes)
        return out;
    if (bytes->empty()) {
        out.failure = "empty";
        return out;
    }
    // Checked again after every reader, so a supplied fetcher that ignores maxBytes still cannot
    // store more.
    if (bytes->size() > m_limits.maxBytes) {
        out.failure = "too large";
        return out;
    }
    if (!hasPictureSignature(*bytes)) {
        out.failure = "not a picture";
        return out;
    }
    // The digest is taken over exactly the bytes that are stored.
    out.digest = md5Hex(*bytes);
    out.bytes = std::move(*bytes);
    out.ok = true;
    return out;
}

std::string PictureSource::extension(std::string_view src)
{
    // "a.PNG" gives ".PNG". "a.png?x=1" takes ".png?x=1" from its last dot, which is no known
    // suffix, so it gives ".jpg", as "a.jpeg" does.
    const size_t dot = src.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view x = src.substr(dot);
        for (std::string_view known : {".gif", ".jpg", ".png"})
            if (x.size() == known.size() && strncasecmp(x.data(), known.data(), known.size()) == 0)
                return std::string(x);
    }
    return ".jpg";
}

bool PictureSource::hasPictureSignature(std::string_view b)
{
    // Prefix test that never reads past the end of `b`.
    auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
    if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return true;
    if (starts("\xFF\xD8\xFF"))
        return true;
    if (starts("GIF87a") || starts("GIF89a"))
        return true;
    // The size test comes first, so substr(8, 4) always has four bytes to compare.
    if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP")
        return true;
    // BMP: "BM", then a known size of the information header.
    if (b.size() >= 26 && starts("BM")) {
        // Offset 14 needs bytes 14 to 17, which the 26-byte minimum covers.
        const uint32_t info = le32(b, 14);
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return true;
    }
    // ICO: reserved 0, type 1, at least one image.
    if (b.size() >= 22 && starts(std::string_view("\0\0\1\0", 4)) && (b[4] != 0 || b[5] != 0))
        return true;
    return false;
}

std::optional<std::string> PictureSource::filePath(std::string_view src)
{
    std::string_view s = trimmedUrl(src);
    if (!startsWithIgnoringAsciiCase(s, "file://"))
        return std::nullopt;
    s.remove_prefix(7);
    if (startsWithIgnoringAsciiCase(s, "localhost/"))
        s.remove_prefix(9);
    if (s.empty() || s[0] != '/')
        return std::nullopt;
    // A fragment or query is not part of a file name.
    s = s.substr(0, s.find_first_of("?#"));
    std::string path = percentDecode(s);
    // The path goes to open() as a C string, where an embedded NUL would cut it short; such a path
    // is refused instead.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::optional<std::string> PictureSource::readFile(const std::string& path, uint64_t maxBytes, std::string* failure)
{
    auto fail = [&](const char* why) -> std::optional<std::string> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    // Non-blocking: a FIFO or device named by a page must not hang the save.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail("cannot open");
    struct stat st = {};
    // fstat() on the open descriptor checks the very file that will be read, not the path again.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // Early refusal from the size on disk, before any memory is taken.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("too large");
    }
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // The loop reads until end of file. Once the buffer is full it grows in 64 KiB steps, up to
    // maxBytes + 1. Example: with maxBytes 100 and a file that grew from 100 to 150 bytes, the
    // buffer grows to 101, the extra byte is read, and the check after the loop reports "too
    // large".
    while (true) {
        if (got == bytes.size()) {
            // The file may have grown since: read on up to the limit.
            if (bytes.size() >= maxBytes + 1)
                break;
            bytes.resize(std::min<uint64_t>(maxBytes + 1, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return fail("read error");
        }
        // End of file: a file that shrank gives the shorter content.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The buffer is trimmed to the bytes actually read.
    bytes.resize(got);
    if (got > maxBytes)
        return fail("too large");
    return bytes;
}

std::optional<std::string> PictureSource::decodeDataUrl(std::string_view src, uint64_t maxBytes)
{
    std::string_view s = trimmedUrl(src);
    if (!startsWithIgnoringAsciiCase(s, "data:image/"))
        return std::nullopt;
    const size_t comma = s.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    // The part between "data:" and the comma must end in ";base64", in any letter case. In
    // "data:image/png;base64,…" it is "image/png;base64".
    const std::string_view meta = s.substr(5, comma - 5);
    if (meta.size() < 7 || strncasecmp(meta.data() + meta.size() - 7, ";base64", 7) != 0)
        return std::nullopt;
    const std::string_view data = s.substr(comma + 1);
    // A cheap bound from the encoded length: each 4 characters give 3 bytes, with 3 bytes of
    // slack. Oversized data is refused before decoding.
    if (data.size() / 4 * 3 > maxBytes + 3)
        return std::nullopt;
    std::string out;
    out.reserve(data.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : data) {
        // Padding ends the data; anything after the first "=" is ignored.
        if (c == '=')
            break;
        // Whitespace is skipped. Leftover bits fewer than 8 at the end give no byte.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int v = base64Value(c);
        if (v < 0)
            return std::nullopt;
        // Six bits per character go into the accumulator, and a byte is emitted whenever eight are
        // pending. Higher bits shift out of the 32-bit value unused. For example, "TWFu" gives
        // "Man".
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // The exact limit applies to the decoded size.
    if (out.size() > maxBytes)
        return std::nullopt;
    return out;
}

} // namespace morvia
