/*
 * Turns a generator's answer into bytes passed to the virtual write(), and each send marks the
 * request answered. sendError writes the error page and then sets m_closed, after which every
 * send, beginPage and endPage does nothing. A one-pass page lives in the buffer openPage() hands
 * out, with its body starting at pageBodyStart(). endPage() rewrites that body for browsers, and
 * closePage() puts the head, sized to the body, in front of it. sendPage and sendError drop a page
 * that is still open.
 */
#include "core/http/Responder.h"

#include "core/http/BrowserPages.h"
#include "core/http/HttpResponse.h"
#include "core/text/Encoding.h"

namespace morvia {

void Responder::sendPage(std::string_view utf8Body)
{
    if (m_closed)
        return;
    // Dropping the page first makes a later endPage() return early, so the unfinished page is
    // never sent after this answer.
    if (m_pageOpen) {
        m_pageOpen = false;
        dropPage();
    }
    m_answered = true;
    std::string browserPage;
    if (m_forBrowser)
        browserPage = pageForBrowser(utf8Body, m_resourceBase);
    const std::string_view body = m_forBrowser ? std::string_view(browserPage) : utf8Body;
    // A page built in its 7-bit form already goes out as it is, without a
    // copy of megabytes.
    if (isPlainSevenBit(body)) {
        write(buildPageHead(body.size()));
        write(body);
    } else {
        // Otherwise buildPageResponse makes the head and the body together in one string.
        write(buildPageResponse(body));
    }
}

void Responder::sendRaw(std::string_view suffix, std::string_view bytes)
{
    if (m_closed)
        return;
    m_answered = true;
    write(buildRawHead(suffix, bytes.size()));
    write(bytes);
}

void Responder::sendPicture(std::string_view suffix, std::string_view bytes)
{
    if (m_closed)
        return;
    m_answered = true;
    write(buildPictureHead(suffix, bytes));
    write(bytes);
}

void Responder::sendError(std::string_view reason)
{
    if (m_closed)
        return;
    if (m_pageOpen) {
        m_pageOpen = false;
        dropPage();
    }
    m_reason.assign(reason);
    m_answered = true;
    const std::string page = errorPageBody(m_resourceBase);
    write(buildPageResponse(m_forBrowser ? pageForBrowser(page, m_resourceBase) : page));
    // Set only after the write, so the error page itself still goes out.
    m_closed = true;
}

void Responder::sendResource(std::string_view contentType, std::string_view bytes)
{
    if (m_closed)
        return;
    m_answered = true;
    write(buildResourceHead(contentType, bytes.size()));
    write(bytes);
}

std::string& Responder::beginPage()
{
    if (m_closed) {
        // Written to and thrown away: the answer has been given.
        m_page.clear();
        return m_page;
    }
    m_pageOpen = true;
    m_pageBuffer = &openPage();
    return *m_pageBuffer;
}

void Responder::endPage()
{
    if (m_closed || !m_pageOpen)
        return;
    m_pageOpen = false;
    m_answered = true;
    if (m_forBrowser) {
        // The 7-bit form keeps the addresses as they were: rewritten the same way.
        const std::string body =
            pageForBrowser(std::string_view(*m_pageBuffer).substr(m_pageBodyStart), m_resourceBase);
        m_pageBuffer->replace(m_pageBodyStart, std::string::npos, body);
    }
    // The head counts only the body: a buffer of 1,200 bytes whose body starts at 200 announces
    // 1,000.
    closePage(buildPageHead(m_pageBuffer->size() - m_pageBodyStart));
}

void Responder::sendStream(std::unique_ptr<BodyStream> stream)
{
    if (m_closed || !stream)
        return;
    m_answered = true;
    takeStream(std::move(stream));
}

std::string& Responder::openPage()
{
    m_page.clear();
    m_pageBodyStart = 0;
    return m_page;
}

void Responder::closePage(std::string_view head)
{
    write(head);
    write(m_page);
    m_page.clear();
}

void Responder::dropPage()
{
    m_page.clear();
}

void Responder::takeStream(std::unique_ptr<BodyStream> stream)
{
    std::string piece;
    bool more = true;
    while (more) {
        piece.clear();
        more = stream->produce(piece);
        // The piece from the last produce() call, the one that returns false, is written too, even
        // when it is empty.
        write(piece);
    }
}

} // namespace morvia
