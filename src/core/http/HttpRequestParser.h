#pragma once
// The request reader of the local content server, as a pure function over the
// bytes received so far: no sockets, no threads, so tests and the fuzzer drive
// it from memory. One parser per connection.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvia {

struct HttpRequest
{
    std::string method;
    std::string path;                                         // as received (percent-decoded only without a version)
    std::string version;                                      // empty for a request line without one
    std::vector<std::pair<std::string, std::string>> headers; // value keeps its leading blanks
    std::string query;                                        // text after "?" in the path (collected, not used)
    std::string body;                                         // body lines, each followed by "&" (collected, not used)

    // Value of the first header whose name matches ignoring case.
    const std::string* header(std::string_view name) const;
};

class HttpRequestParser
{
public:
    enum class Result {
        NeedMore, // keep reading
        Route,    // a GET or POST request is complete: answer it
        Ignore,   // a request of another method: no answer, keep the connection
        Close,    // a limit was reached: close without an answer
    };

    static constexpr size_t kReadSize = 4096;
    static constexpr size_t kMaxLine = 8193; // an unterminated line this long closes
    // A request with more header lines, or more bytes in all, is closed
    // without an answer: a browser sends a few hundred bytes.
    static constexpr size_t kMaxHeaderCount = 100;
    static constexpr size_t kMaxRequestBytes = 64 * 1024;

    explicit HttpRequestParser(size_t maxHeaderCount = kMaxHeaderCount, size_t maxRequestBytes = kMaxRequestBytes)
        : m_maxHeaderCount(maxHeaderCount)
        , m_maxRequestBytes(maxRequestBytes)
    {
    }

    // Feeds the bytes of one read.
    Result feed(std::string_view bytes);

    // Which part of the request the next line belongs to.
    enum class State { RequestLine, Headers, Body };

    const HttpRequest& request() const { return m_request; }
    // Bytes fed so far.
    size_t received() const { return m_received; }
    State state() const { return m_state; }

private:
    void parseLine(const std::string& line);

    size_t m_maxHeaderCount;
    size_t m_maxRequestBytes;
    size_t m_received = 0;
    size_t m_headerLines = 0;
    bool m_overLimit = false;
    std::string m_buffer;
    State m_state = State::RequestLine;
    bool m_haveRequestLine = false;
    HttpRequest m_request;
};

} // namespace morvia
