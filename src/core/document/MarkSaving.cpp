#include "core/document/MarkSaving.h"

#include "core/state/AppState.h"
#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/HtmlSanitizer.h"

namespace morvia {

std::string markedBody(const std::string& innerHtmlUtf8, const LocalAddress& server, const std::string& resourceBase)
{
    std::string body = toCharRefs(innerHtmlUtf8);
    body = replaceAll(body, server.url("/img/"), "/img/");
    body = replaceAll(body, toCharRefs("res://" + resourceBase + "//sysimage/"), "sysimage/");
    return body;
}

MarkSaveResult saveMarks(Cabinet& cabinet, const AppState& state, int nodeId, const std::string& innerHtmlUtf8,
                         const LocalAddress& server, const std::string& resourceBase)
{
    // The page is outside input like any stored body: what is written back
    // passes the same sanitizer as a saved document. Links of the body to
    // folders and documents stay, as the document page shows them. The page
    // scoped the body's style rules to "TContent"; stored, they are the
    // body's own again, as the editor shows them.
    const std::string body =
        sanitizeHtml(markedBody(innerHtmlUtf8, server, resourceBase),
                     SanitizeOptions{.allowMorviaLinks = true, .styleScope = "TContent", .unscopeStyles = true});
    if (body.empty())
        return MarkSaveResult::Empty;
    try {
        std::lock_guard guard(cabinet.lock());
        if (nodeIsProtected(cabinet, nodeId) && !state.isUnlocked(nodeId))
            return MarkSaveResult::Locked;
        cabinet.db().runStatement("update TContent set Content=? where NodeId=?",
                                  {SqlValue::raw(body), SqlValue(nodeId)});
    } catch (const CppSQLite3Exception&) {
        return MarkSaveResult::Failed;
    }
    return MarkSaveResult::Saved;
}

} // namespace morvia
