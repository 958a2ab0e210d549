#pragma once
// How a page generator answers one request. Exactly one answer per request;
// once the error page has been written the connection is closed and later
// writes of the same request have no effect.

#include "core/server/HttpRequestParser.h"

#include <string>
#include <string_view>

namespace morvia {

class Responder
{
public:
    Responder(const HttpRequest& request, std::string resourceBase)
        : m_request(request)
        , m_resourceBase(std::move(resourceBase))
    {
    }
    virtual ~Responder() = default;

    // A page (UTF-8): sent in its 7-bit character-reference form.
    void sendPage(std::string_view utf8Body);
    // Bytes with the content type of the name suffix; head and bytes are two writes.
    void sendRaw(std::string_view suffix, std::string_view bytes);
    // The error page; the reason is for diagnostics only and is not sent.
    void sendError(std::string_view reason);
    // Bytes with no status line and no headers.
    void sendBare(std::string_view bytes);

    const HttpRequest& request() const { return m_request; }
    const std::string* header(std::string_view name) const { return m_request.header(name); }
    const std::string& resourceBase() const { return m_resourceBase; }
    bool closed() const { return m_closed; }
    bool answered() const { return m_answered; }
    const std::string& lastReason() const { return m_reason; }

protected:
    virtual void write(std::string_view bytes) = 0;

private:
    const HttpRequest& m_request;
    std::string m_resourceBase;
    bool m_closed = false;
    bool m_answered = false;
    std::string m_reason;
};

// Collects the answer in memory (tests, fuzzing, benchmarks).
class BufferResponder : public Responder
{
public:
    using Responder::Responder;
    std::string output;

protected:
    void write(std::string_view bytes) override { output.append(bytes); }
};

} // namespace morvia
