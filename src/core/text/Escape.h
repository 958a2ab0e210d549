#pragma once
// Escaping and unescaping shared by every page, notice and command: HTML
// escaping for text put into markup, character-reference and percent
// decoding, tag stripping, and ASCII case. Nothing here converts encodings
// (see Encoding.h).

#include <string>
#include <string_view>

namespace morvia {

// At most `count` characters of UTF-8 text, whole characters only, with "…"
// when cut: names quoted in questions and notices stay short.
std::string shortenText(std::string_view utf8, size_t count);

// --- HTML escaping ---------------------------------------------------------------

// What escapeHtml() replaces; combined with |.
enum HtmlEscape : unsigned {
    kEscapeAmp = 1u << 0,  // & as &amp;
    kEscapeLt = 1u << 1,   // < as &lt;
    kEscapeGt = 1u << 2,   // > as &gt;
    kEscapeQuot = 1u << 3, // " as &quot;
    kEscapeApos = 1u << 4, // ' as &#39;
    kDropNul = 1u << 5,    // NUL left out: it would end a page's text
};

// Text anywhere in markup, attribute values in either quote included.
constexpr unsigned kHtmlText = kEscapeAmp | kEscapeLt | kEscapeGt | kEscapeQuot | kEscapeApos | kDropNul;
// Text of a notice, shown as HTML between tags.
constexpr unsigned kHtmlNotice = kEscapeAmp | kEscapeLt | kEscapeGt;
// Text between tags or in a double-quoted attribute value.
constexpr unsigned kHtmlAttribute = kEscapeAmp | kEscapeLt | kEscapeGt | kEscapeQuot;

void appendEscapedHtml(std::string& out, std::string_view text, unsigned escapes = kHtmlText);
std::string escapeHtml(std::string_view text, unsigned escapes);

// Plain text in any place of a page: every markup character escaped.
inline std::string escapeHtmlText(std::string_view text)
{
    return escapeHtml(text, kHtmlText);
}

// --- Decoding --------------------------------------------------------------------

// Character references ("&#x6599;", "&#39;") and the common named entities
// ("&amp;", "&nbsp;", "&mdash;" ...) decoded in one pass, so "&amp;lt;" gives
// "&lt;"; anything else stays as written.
std::string decodeEntities(std::string_view text);

// The text of a fragment for a label: tags left out, references decoded,
// "&nbsp;" as a plain blank.
std::string htmlToText(std::string_view html);

// RFC 3986 percent-decoding; a "%" without two hexadecimal digits stays.
// With plusAsSpace, "+" is a blank (form data and query strings).
std::string percentDecode(std::string_view text, bool plusAsSpace = false);

// --- ASCII case --------------------------------------------------------------------

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

} // namespace morvia
