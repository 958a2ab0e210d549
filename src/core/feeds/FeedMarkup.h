#pragma once
// Addresses in feed item bodies. A body is shown inside a page of the local
// server, so a relative address in it ("i.png") would resolve against that
// server instead of the site that wrote it: every href and src is made
// absolute against the item's base before the body reaches a page.
//
// Pure functions over UTF-8 text; thread-safe.

#include "core/net/UrlResolve.h"

#include <string>
#include <string_view>

namespace morvia {

// The body with the value of every href, src, background and cite attribute
// resolved against base; everything else keeps its bytes.
std::string resolveBodyUrls(std::string_view html, std::string_view base);

} // namespace morvia
