#pragma once
// HTML that a browser put on the clipboard, made ready for the editor.
// A browser copies a page from a "file:" address with its relative
// addresses as written ("node.gif") and the page's address beside the HTML;
// pasted into the editor they would point at our own server and the
// pictures would be lost on saving.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace morvia {

// `html` with every relative src, href, background and poster resolved
// against the fragment's own <base href> (itself resolved against
// `sourceAddress`) or else `sourceAddress`. A <base> element loses its href
// so that it cannot redirect the editor's page. In-page anchors ("#top")
// stay as they are. Without an absolute address to resolve against the
// HTML is returned unchanged.
std::string resolvePastedHtml(std::string_view html, std::string_view sourceAddress);

} // namespace morvia
