#pragma once
// Framing of the local content server's answers (HTTP/1.0, one request per
// connection) and the error page. Pure functions.

#include <string>
#include <string_view>

namespace morvia {

constexpr const char* kServerHeader = "Server: Dadi ZER Uda Dazeri\r\n";

// The content type for a name suffix ("." included), compared ignoring case;
// nullptr when the suffix is not in the table.
const char* contentTypeForSuffix(std::string_view suffix);

// A complete page answer: the body (UTF-8) in its 7-bit character-reference
// form with the headers in front; Content-Length counts the converted bytes.
std::string buildPageResponse(std::string_view utf8Body);
// The header block of a page answer whose 7-bit body is `length` bytes.
std::string buildPageHead(size_t length);

// The header block of a raw answer of `length` bytes (no Content-Type line
// for an unknown suffix).
std::string buildRawHead(std::string_view suffix, size_t length);

// The header block of a built-in resource of `length` bytes served to a
// browser; text types are declared UTF-8, as the resource files are.
std::string buildResourceHead(std::string_view contentType, size_t length);

// The error page with "<%resource%>" replaced by the resource base and "/".
std::string errorPageBody(const std::string& resourceBase);

} // namespace morvia
