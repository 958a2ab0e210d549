#pragma once
// Addresses in feed item bodies. A body is shown inside a page of the local
// server, so a relative address in it ("i.png") would resolve against that
// server instead of the site that wrote it: every href and src is made
// absolute against the item's base before the body reaches a page.
//
// Pure functions over UTF-8 text; thread-safe.

#include <string>
#include <string_view>

namespace morvia {

// A reference resolved against an absolute base (RFC 3986, section 5.2, with
// the leniencies of browsers: blanks around it are ignored, tabs and line
// breaks inside it dropped, and "\" read as "/" in web addresses). A
// reference with a scheme of its own, one that is only a fragment ("#top"),
// an empty one, and any reference when the base has no scheme, come back as
// they were.
std::string resolveUrl(std::string_view base, std::string_view reference);

// The body with the value of every href, src, background and cite attribute
// resolved against base; everything else keeps its bytes.
std::string resolveBodyUrls(std::string_view html, std::string_view base);

} // namespace morvia
