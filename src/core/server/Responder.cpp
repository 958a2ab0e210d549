/*
 * Implements Responder's four kinds of answer on top of the subclass's write(). Each one does
 * nothing once the request is marked closed; otherwise it sets answered and writes. Only sendError
 * marks the request closed, so other sends may still follow one another.
 */
#include "core/server/Responder.h"

#include "core/server/HttpResponse.h"

namespace morvia {

void Responder::sendPage(std::string_view utf8Body)
{
    if (m_closed)
        return;
    m_answered = true;
    write(buildPageResponse(utf8Body));
}

void Responder::sendRaw(std::string_view suffix, std::string_view bytes)
{
    if (m_closed)
        return;
    m_answered = true;
    write(buildRawHead(suffix, bytes.size()));
    write(bytes);
}

void Responder::sendError(std::string_view reason)
{
    if (m_closed)
        return;
    m_reason.assign(reason);
    m_answered = true;
    write(buildPageResponse(errorPageBody(m_resourceBase)));
    m_closed = true;
}

void Responder::sendBare(std::string_view bytes)
{
    if (m_closed)
        return;
    m_answered = true;
    write(bytes);
}

} // namespace morvia
