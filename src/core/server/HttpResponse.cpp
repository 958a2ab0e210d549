/*
 * Builds the content server's HTTP/1.0 answers and its error page. Each head builder writes a 200
 * status line, the server header, a content type when there is one, a Content-Length and a
 * Last-Modified stamp of the current time, then the blank line that ends the header block.
 * buildPageResponse puts a head in front of the body converted to character references. The other
 * builders return only the head and leave the body to the caller.
 */
#include "core/server/HttpResponse.h"

#include "core/text/Encoding.h"
#include "core/text/TimeText.h"

#include <ctime>
#include <strings.h>

namespace morvia {
namespace {

struct ContentType
{
    const char* suffix;
    const char* type;
};

// contentTypeForSuffix scans these rows in order and returns the first match, so a second row with
// the same suffix would never be reached.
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

// "<%resource%>" occurs three times; errorPageBody replaces every occurrence with the resource
// base plus a slash.
constexpr const char* kErrorPage =
    "<html><head><link href=\"res://<%resource%>/t0.html\" rel=\"stylesheet\" type=\"text/css\"><link "
    "href=\"res://<%resource%>/search_css.html\" rel=\"stylesheet\" type=\"text/css\"></head><body><p "
    "align=center><img src=\"res://<%resource%>/logo.png\" /></p><p align=center "
    "style='color:gray;font-size:14pt'>Morvia<hr /></p><table align=center valign=middle height=400><tr><td "
    "valign=center><p align=center style='color:red;font-size:18pt'>哎呀，处理您请求的时候发生了错误！</p><p "
    "align=center><a href=morvia:doclose>关闭</a></p></td></tr></table></body></html>";

} // namespace

const char* contentTypeForSuffix(std::string_view suffix)
{
    for (const auto& row : kContentTypes) {
        std::string_view s(row.suffix);
        // The lengths are compared first so that strncasecmp only compares strings of equal size:
        // ".HTML" matches the ".html" row, while ".htm" never matches it.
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
    out += "Last-Modified: " + rfc1123Text(std::time(nullptr));
    // Ends the Last-Modified line and the header block, so the body follows directly.
    out += "\r\n\r\n";
    return out;
}

std::string buildPageResponse(std::string_view utf8Body)
{
    // Measured first, so that the answer is assembled in one buffer: pages
    // run to megabytes.
    const size_t length = charRefsLength(utf8Body);
    std::string out = buildPageHead(length);
    // Head size plus converted length, so appendCharRefs fills the string without growing it
    // again.
    out.reserve(out.size() + length);
    appendCharRefs(out, utf8Body);
    return out;
}

std::string buildRawHead(std::string_view suffix, size_t length)
{
    std::string out = "HTTP/1.0 ";
    out += "200 OK\r\n";
    out += kServerHeader;
    // An unknown suffix gives no Content-Type line at all, not an empty one.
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

std::string buildResourceHead(std::string_view contentType, size_t length)
{
    std::string out = "HTTP/1.0 200 OK\r\n";
    out += kServerHeader;
    out += "Content-Type: ";
    out += contentType;
    // For example "text/css" becomes "text/css; charset=utf-8", while "image/png" stays bare;
    // substr is safe on types shorter than five bytes.
    if (contentType.substr(0, 5) == "text/" || contentType == "application/javascript")
        out += "; charset=utf-8";
    // The leading "\r\n" closes the Content-Type line opened above.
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
