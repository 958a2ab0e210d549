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

// What the bytes of a stored picture are, by their signature.
enum class PictureKind { Png, Jpeg, Gif, Bmp, WebP, Ico, Svg, Other };
PictureKind pictureKind(std::string_view bytes);

// The header block of a picture answer. The type comes from the bytes, never
// from the name: anything that is not a picture is sent as
// "application/octet-stream", so that no stored byte is ever shown as a page
// of this server. A picture in the format its suffix names keeps the table's
// answer ("image/jpg" for ".jpg"); SVG is sent with script forbidden.
std::string buildPictureHead(std::string_view suffix, std::string_view bytes);
// The same for a picture sent in pieces: its type from the first bytes, its
// whole length given.
std::string buildPictureHead(std::string_view suffix, std::string_view bytes, size_t length);

// The header block of a built-in resource of `length` bytes served to a
// browser; text types are declared UTF-8, as the resource files are.
std::string buildResourceHead(std::string_view contentType, size_t length);

// The error page with "<%resource%>" replaced by the resource base and "/".
std::string errorPageBody(const std::string& resourceBase);

} // namespace morvia
