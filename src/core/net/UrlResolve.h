#pragma once
// Resolving a reference against a base address the way browsers do, for
// addresses that arrive relative to a page that is not ours: a pasted
// page's pictures, links in feed bodies.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace morvia {

// True when `url` starts with a scheme ("http:", "file:", "data:", ...).
bool hasUrlScheme(std::string_view url);

// A reference resolved against an absolute base (RFC 3986, section 5.2, with
// the leniencies of browsers: blanks around it are ignored, tabs and line
// breaks inside it dropped, and "\" read as "/" in web addresses). A
// reference with a scheme of its own, one that is only a fragment ("#top"),
// an empty one, and any reference when the base has no scheme, come back as
// they were.
std::string resolveUrl(std::string_view base, std::string_view reference);

} // namespace morvia
