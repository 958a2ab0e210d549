/*
 * Collects a connection's bytes, cuts them at each CRLF and hands every complete line to
 * parseLine, which fills the request and moves its state from RequestLine to Headers to Body.
 * After each read, feed decides whether the request is complete and which method it has, or
 * whether a limit was crossed. Once a limit has set m_overLimit, every later call returns Close.
 */
#include "core/http/HttpRequestParser.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

#include <strings.h>

namespace morvia {

// Searches linearly and returns the first match, comparing names of equal length without regard to
// ASCII case. The pointer points into headers, so it stays valid only while the request is not
// modified.
const std::string* HttpRequest::header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0)
            return &v;
    return nullptr;
}

void HttpRequestParser::parseLine(const std::string& line)
{
    // Any empty line switches to Body, whatever the current state.
    if (line.empty()) {
        m_state = State::Body;
        return;
    }
    if (m_state == State::RequestLine) {
        // For "GET /a%20b HTTP/1.1" the path stays "/a%20b" and the version is "HTTP/1.1"; for
        // "GET /a%20b" the path is decoded to "/a b" and the version is empty.
        std::string_view l(line);
        size_t blank = l.find(' ');
        m_request.method = std::string(l.substr(0, blank));
        std::string_view rest = blank == std::string_view::npos ? std::string_view() : trimmed(l.substr(blank + 1));
        size_t next = rest.find(' ');
        if (next == std::string_view::npos) {
            m_request.path = percentDecode(rest, true);
            m_request.version.clear();
        } else {
            m_request.path = std::string(rest.substr(0, next));
            m_request.version = std::string(trimmed(rest.substr(next + 1)));
        }
        // The query is copied out, but the path keeps its "?..." tail.
        size_t q = m_request.path.find('?');
        if (q != std::string::npos)
            m_request.query = m_request.path.substr(q + 1);
        m_haveRequestLine = true;
        m_state = State::Headers;
    } else if (m_state == State::Headers) {
        // Lines are counted before they are parsed, so with a limit of 100 the 101st header line
        // makes feed stop and close.
        if (++m_headerLines > m_maxHeaderCount) {
            m_overLimit = true;
            return;
        }
        // A line without a colon is dropped, but it still counts toward the limit.
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            m_request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    } else {
        m_request.body += line;
        m_request.body += '&';
    }
}

// The size is checked before the bytes are buffered, so a chunk that crosses the limit is never
// stored.
HttpRequestParser::Result HttpRequestParser::feed(std::string_view bytes)
{
    // Everything a connection sends counts, answered or not: a peer that
    // streams header lines or a body must not grow the process.
    m_received += bytes.size();
    if (m_overLimit || m_received > m_maxRequestBytes) {
        m_overLimit = true;
        return Result::Close;
    }
    m_buffer.append(bytes);
    size_t start = 0;
    // m_overLimit ends the loop at once, and the consumed prefix is erased in one step after the
    // loop.
    while (!m_overLimit) {
        size_t crlf = m_buffer.find("\r\n", start);
        if (crlf == std::string::npos)
            break;
        parseLine(m_buffer.substr(start, crlf - start));
        start = crlf + 2;
    }
    m_buffer.erase(0, start);
    // A leftover line with no CRLF that reaches kMaxLine bytes closes the connection.
    if (m_overLimit || m_buffer.size() >= kMaxLine)
        return Result::Close;
    if (!m_haveRequestLine)
        return Result::NeedMore;
    // A request with a version is answered once its header block has ended, so
    // the Host check sees every header; one without a version has no headers.
    const bool complete = m_state == State::Body || m_request.version.empty();
    if (!complete)
        return Result::NeedMore;
    // The method is compared after upper-casing, so "get" is routed as well; every other method
    // gets Ignore.
    const std::string method = upperAscii(m_request.method);
    if (method == "GET" || method == "POST")
        return Result::Route;
    return Result::Ignore;
}

} // namespace morvia
