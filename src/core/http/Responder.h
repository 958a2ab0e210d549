#pragma once
// How a page generator answers one request. Exactly one answer per request;
// once the error page has been written the connection is closed and later
// writes of the same request have no effect.

#include "core/http/BodyStream.h"
#include "core/http/HttpRequestParser.h"

#include <memory>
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
    // Bytes with the content type of the name suffix; head and bytes are two
    // writes. The suffix decides, so never for stored bytes (a stored ".html"
    // would be a page of this server): those go through sendPicture.
    void sendRaw(std::string_view suffix, std::string_view bytes);
    // A stored picture: the type comes from its bytes (buildPictureHead).
    void sendPicture(std::string_view suffix, std::string_view bytes);
    // The error page; the reason is for diagnostics only and is not sent.
    // A page begun with beginPage() and not finished is dropped.
    void sendError(std::string_view reason);
    // A built-in resource with the given content type (headless server).
    void sendResource(std::string_view contentType, std::string_view bytes);

    // Pages and the error page are sent as an ordinary browser needs them
    // (pageForBrowser): the headless server's answers.
    void setForBrowser(bool on) { m_forBrowser = on; }

    // A page rendered in one pass: append the body, already in its 7-bit
    // form, to the text beginPage() returns, then call endPage(), which puts
    // the head in front. Nothing else may be written in between.
    std::string& beginPage();
    void endPage();
    // An answer made a piece at a time (head included) as the connection
    // takes it.
    void sendStream(std::unique_ptr<BodyStream> stream);

    const HttpRequest& request() const { return m_request; }
    const std::string* header(std::string_view name) const { return m_request.header(name); }
    const std::string& resourceBase() const { return m_resourceBase; }
    bool closed() const { return m_closed; }

protected:
    virtual void write(std::string_view bytes) = 0;

    // Where a one-pass page is rendered: returns the buffer and sets
    // pageBodyStart(). The default renders into a buffer of the responder's
    // own and writes head and body at endPage(); a responder that keeps its
    // output in memory hands out that memory, with room for the head in front.
    virtual std::string& openPage();
    // The page is finished: `head` goes in front of the body.
    virtual void closePage(std::string_view head);
    // A begun page is dropped (an error answer replaces it).
    virtual void dropPage();
    // Hands a stream over. The default drains it at once through write().
    virtual void takeStream(std::unique_ptr<BodyStream> stream);

    size_t pageBodyStart() const { return m_pageBodyStart; }
    void setPageBodyStart(size_t at) { m_pageBodyStart = at; }

private:
    const HttpRequest& m_request;
    std::string m_resourceBase;
    bool m_forBrowser = false;
    bool m_closed = false;
    bool m_answered = false;
    bool m_pageOpen = false;
    size_t m_pageBodyStart = 0;
    std::string* m_pageBuffer = nullptr;
    std::string m_reason;
    std::string m_page;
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
