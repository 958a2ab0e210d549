#pragma once
// Stored CSS kept to the body it came with. A clipped page brings its own
// style sheets and style attributes; in a page of the local server they sit
// beside the page's own command links, so nothing in them may restyle what is
// outside the body, fix a box to the window, or load from another host.
//
// The text is read with the tokenizer and rule grammar of CSS Syntax Level 3,
// as the browser reads it (escapes and comments included), and judged on
// what the browser makes of it. What is kept keeps its bytes; only dropped
// rules and declarations, and scoped selectors, change.
//
// Dropped everywhere: @import and @namespace, a position other than static,
// relative or absolute (fixed and sticky pin a box over the page), and every
// URL other than a picture of this cabinet ("/img/...", the same path on the
// local server, "sysimage/..." of the built-in pictures) or a "data:" URL.
//
// Pure functions; any thread; nothing is thrown except where stated.

#include <string>
#include <string_view>

namespace morvia {

// True for an id a sheet can be scoped to: an ASCII letter, then ASCII
// letters, digits, "-" or "_".
bool validContainerId(std::string_view id);

// The text of a <style> element made safe. Without a container id the rules
// are cleaned but their selectors stay (text for the editor and for storage),
// and clean text comes back byte for byte. With one, every selector is put
// under the element of that id ("html", "body" and ":root" at its start stand
// for that element itself), and rules whose names are global to the page
// (@font-face, @page, @property, @counter-style...) go too. Scoping text that
// is already scoped to the same id changes nothing.
// Throws std::invalid_argument for a container id that validContainerId
// refuses.
std::string cleanStyleSheet(std::string_view css, std::string_view containerId = {});

// A sheet that cleanStyleSheet scoped to `containerId`, read back out of its
// container (the reading aids save the body as the page shows it): selectors
// that start with the container are written for a page of their own again,
// "body" standing for the container. Cleaned as without a container id.
// Throws std::invalid_argument for an id that validContainerId refuses.
std::string unscopedStyleSheet(std::string_view css, std::string_view containerId);

// A style attribute's value with the same declarations dropped; byte for
// byte when none is.
std::string cleanStyleDeclarations(std::string_view declarations);
// True when cleanStyleDeclarations would give the value back unchanged.
bool styleDeclarationsClean(std::string_view declarations);

} // namespace morvia
