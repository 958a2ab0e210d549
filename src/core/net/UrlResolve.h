#pragma once
// Resolving a reference against a base address the way browsers do
// (RFC 3986, section 5.2), for addresses that arrive relative to a page
// that is not ours: a pasted page's pictures, links in fetched bodies.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace morvia {

// True when `url` starts with a scheme ("http:", "file:", "data:", ...).
bool hasUrlScheme(std::string_view url);

// `reference` resolved against `base`. A reference with a scheme is returned
// as it stands (blanks around it trimmed); so is any reference when `base`
// has no scheme, since nothing absolute can be made of it.
std::string resolveUrl(std::string_view base, std::string_view reference);

} // namespace morvia
