#pragma once
// Highlighter marks written back into a document: the browser's inner HTML of
// the page's "TContent" element becomes the stored body again (7-bit form,
// local picture and built-in picture addresses made relative, active content
// removed). Only the body changes; the picture list (Link) stays.

#include "core/net/LocalAddress.h"

#include <string>

namespace morvia {

class Cabinet;
class AppState;

// The stored form of the marked body: every code point above 126 as a
// character reference, "http://127.0.0.1:PORT/img/" as "/img/", and the
// built-in picture prefix "res://" + base + "//sysimage/" as "sysimage/".
std::string markedBody(const std::string& innerHtmlUtf8, const LocalAddress& server, const std::string& resourceBase);

enum class MarkSaveResult {
    Saved,
    Empty,  // nothing to save (no or an empty "TContent")
    Locked, // the document is protected and not unlocked: never written
    Failed, // an engine failure: nothing written
};

// Stores the marked body of a document in one statement under the cabinet lock.
MarkSaveResult saveMarks(Cabinet& cabinet, const AppState& state, int nodeId, const std::string& innerHtmlUtf8,
                         const LocalAddress& server, const std::string& resourceBase);

} // namespace morvia
