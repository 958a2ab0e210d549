/*
 * Builds HTTP/1.0 "200 OK" header blocks for pages, raw files, pictures and built-in resources.
 * Each block carries the Server line, a Content-Type (omitted only for a raw answer with an
 * unknown suffix), a Content-Length and a Last-Modified stamp taken from the current time, and
 * ends with a blank line. A page body is converted into its character-reference form. A picture's
 * type is worked out from its leading bytes, and the suffix table is consulted only when it agrees
 * with them.
 */
#include "core/http/HttpResponse.h"

#include "core/text/Encoding.h"
#include "core/text/TimeText.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <strings.h>

namespace morvia {
namespace {

struct ContentType
{
    const char* suffix;
    const char* type;
};

// Rows are compared at their exact length, so ".htm" and ".html" each need a row of their own.
constexpr ContentType kContentTypes[] = {
    {".gif", "image/gif"},
    {".jpg", "image/jpg"},
    {".png", "image/png"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".js", "text/html"},
    {".txt", "text/plain"},
    {".pdf", "application/pdf"},
    {".avi", "video/avi"},
    {".css", "text/css"},
    {".swf", "application/futuresplash"},
    {".xls", "application/vnd.ms-excel"},
    {".doc", "application/vnd.ms-word"},
    {".mid", "audio/midi"},
    {".mp3", "audio/mpeg"},
    {".rm", "application/vnd.rn-realmedia"},
    {".wav", "audio/wav"},
    {".zip", "application/x-tar"},
};

constexpr const char* kErrorPage =
    "<html><head><link href=\"res://<%resource%>/t0.html\" rel=\"stylesheet\" type=\"text/css\"><link "
    "href=\"res://<%resource%>/search_css.html\" rel=\"stylesheet\" type=\"text/css\"></head><body><p "
    "align=center><img src=\"res://<%resource%>/logo.png\" /></p><p align=center "
    "style='color:gray;font-size:14pt'>Morvia<hr /></p><table align=center valign=middle height=400><tr><td "
    "valign=center><p align=center style='color:red;font-size:18pt'>哎呀，处理您请求的时候发生了错误！</p><p "
    "align=center><a href=morvia:doclose>关闭</a></p></td></tr></table></body></html>";

} // namespace

// The first row wins; ".PNG" matches ".png", but a suffix without its dot matches nothing.
const char* contentTypeForSuffix(std::string_view suffix)
{
    for (const auto& row : kContentTypes) {
        std::string_view s(row.suffix);
        if (s.size() == suffix.size() && strncasecmp(s.data(), suffix.data(), s.size()) == 0)
            return row.type;
    }
    return nullptr;
}

std::string buildPageHead(size_t length)
{
    std::string out;
    out.reserve(160);
    out += "HTTP/1.0 ";
    out += "200 OK\r\n";
    out += kServerHeader;
    out += "Content-Type: text/html\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    // The "\r\n\r\n" that follows ends the Last-Modified line and then the whole header block.
    out += "Last-Modified: " + rfc1123Text(std::time(nullptr));
    out += "\r\n\r\n";
    return out;
}

std::string buildPageResponse(std::string_view utf8Body)
{
    // Measured first, so that the answer is assembled in one buffer: pages
    // run to megabytes.
    const size_t length = charRefsLength(utf8Body);
    std::string out = buildPageHead(length);
    out.reserve(out.size() + length);
    appendCharRefs(out, utf8Body);
    return out;
}

std::string buildRawHead(std::string_view suffix, size_t length)
{
    // For a suffix that is not in the table, the Content-Type line is left out entirely.
    std::string out = "HTTP/1.0 ";
    out += "200 OK\r\n";
    out += kServerHeader;
    if (const char* type = contentTypeForSuffix(suffix)) {
        out += "Content-Type: ";
        out += type;
        out += "\r\n";
    }
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "Last-Modified: " + rfc1123Text(std::time(nullptr));
    out += "\r\n\r\n";
    return out;
}

PictureKind pictureKind(std::string_view b)
{
    // at yields -1 past the end, so a signature check on input that is too short fails instead of
    // reading beyond it.
    auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; };
    auto startsWith = [&](std::string_view sig, size_t offset = 0) { return b.substr(offset, sig.size()) == sig; };
    if (startsWith(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return PictureKind::Png;
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return PictureKind::Jpeg;
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return PictureKind::Gif;
    if (startsWith("RIFF") && startsWith("WEBP", 8))
        return PictureKind::WebP;
    if (startsWith("BM") && b.size() >= 26) {
        // Two letters are weak: the size of the info header must be one the
        // format knows.
        const uint32_t header = static_cast<uint32_t>(at(14)) | static_cast<uint32_t>(at(15)) << 8
                                | static_cast<uint32_t>(at(16)) << 16 | static_cast<uint32_t>(at(17)) << 24;
        if (header == 12 || header == 16 || header == 40 || header == 52 || header == 56 || header == 64
            || header == 108 || header == 124)
            return PictureKind::Bmp;
    }
    // After the 0,0,1,0 header, a nonzero image count in bytes 4 and 5 is required.
    if (startsWith(std::string_view("\0\0\1\0", 4)) && (at(4) > 0 || at(5) > 0))
        return PictureKind::Ico;
    // SVG: an XML text whose root element is <svg>, after a byte-order mark,
    // blanks, the XML declaration, comments and a DOCTYPE.
    size_t i = startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Only the first 4096 bytes are scanned, and a declaration or comment that does not close ends
    // the scan with Other.
    const size_t limit = std::min<size_t>(b.size(), 4096);
    while (i < limit) {
        const char c = b[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (startsWith("<?", i) || startsWith("<!DOCTYPE", i)) {
            const size_t end = b.find('>', i);
            if (end == std::string_view::npos)
                break;
            i = end + 1;
        } else if (startsWith("<!--", i)) {
            const size_t end = b.find("-->", i + 4);
            if (end == std::string_view::npos)
                break;
            i = end + 3;
        } else {
            // "<svg" must be followed by a blank, '>' or '/', so "<svgx" does not count.
            const int next = at(i + 4);
            if (startsWith("<svg", i)
                && (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/'))
                return PictureKind::Svg;
            break;
        }
    }
    return PictureKind::Other;
}

std::string buildPictureHead(std::string_view suffix, std::string_view bytes)
{
    return buildPictureHead(suffix, bytes, bytes.size());
}

std::string buildPictureHead(std::string_view suffix, std::string_view bytes, size_t length)
{
    // A suffix never supplies the type by itself; bytes that match no signature fall to the Other
    // row.
    const PictureKind kind = pictureKind(bytes);
    static const std::pair<PictureKind, const char*> types[] = {
        {PictureKind::Png, "image/png"},     {PictureKind::Jpeg, "image/jpeg"},
        {PictureKind::Gif, "image/gif"},     {PictureKind::Bmp, "image/bmp"},
        {PictureKind::WebP, "image/webp"},   {PictureKind::Ico, "image/x-icon"},
        {PictureKind::Svg, "image/svg+xml"}, {PictureKind::Other, "application/octet-stream"},
    };
    std::string type;
    for (const auto& [k, t] : types)
        if (k == kind)
            type = t;
    // The table's own answer for a picture whose suffix names its format.
    if (const char* named = contentTypeForSuffix(suffix)) {
        const std::string_view n(named);
        if ((kind == PictureKind::Png && n == "image/png") || (kind == PictureKind::Jpeg && n == "image/jpg")
            || (kind == PictureKind::Gif && n == "image/gif"))
            type = named;
    }
    std::string out = "HTTP/1.0 ";
    out += "200 OK\r\n";
    out += kServerHeader;
    out += "Content-Type: " + type + "\r\n";
    // SVG may contain script, so scripts are forbidden for it; nosniff keeps a browser from
    // reading SVG or unknown bytes as some other type.
    if (kind == PictureKind::Svg)
        out += "Content-Security-Policy: script-src 'none'\r\n";
    if (kind == PictureKind::Svg || kind == PictureKind::Other)
        out += "X-Content-Type-Options: nosniff\r\n";
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "Last-Modified: " + rfc1123Text(std::time(nullptr));
    out += "\r\n\r\n";
    return out;
}

std::string buildResourceHead(std::string_view contentType, size_t length)
{
    std::string out = "HTTP/1.0 200 OK\r\n";
    out += kServerHeader;
    out += "Content-Type: ";
    out += contentType;
    // "text/css" becomes "text/css; charset=utf-8", while "image/png" is left bare.
    if (contentType.substr(0, 5) == "text/" || contentType == "application/javascript")
        out += "; charset=utf-8";
    // The leading "\r\n" ends the Content-Type line.
    out += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    out += "Last-Modified: " + rfc1123Text(std::time(nullptr));
    out += "\r\n\r\n";
    return out;
}

std::string errorPageBody(const std::string& resourceBase)
{
    return replaceAll(kErrorPage, "<%resource%>", resourceBase + "/");
}

} // namespace morvia
