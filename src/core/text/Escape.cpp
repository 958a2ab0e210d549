/*
 * Escapes text for HTML under a set of flags, decodes a small table of named entities and numeric
 * references, and turns markup into label text. Also holds percent-decoding, ASCII case helpers
 * and shortening by UTF-8 code points. A numeric reference counts as decoded only if fromCharRefs
 * changes it, and htmlToText strips tags first and decodes entities afterwards.
 */
#include "core/text/Escape.h"

#include "core/text/Encoding.h"
#include "core/text/Number.h"

#include <utility>

namespace morvia {

// Each special character is checked against its own flag; a character whose flag is unset, and
// every other byte, is copied as it is, so escapes = 0 returns the text unchanged.
void appendEscapedHtml(std::string& out, std::string_view text, unsigned escapes)
{
    out.reserve(out.size() + text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&':
            if (escapes & kEscapeAmp) {
                out.append("&amp;");
                continue;
            }
            break;
        case '<':
            if (escapes & kEscapeLt) {
                out.append("&lt;");
                continue;
            }
            break;
        case '>':
            if (escapes & kEscapeGt) {
                out.append("&gt;");
                continue;
            }
            break;
        case '"':
            if (escapes & kEscapeQuot) {
                out.append("&quot;");
                continue;
            }
            break;
        case '\'':
            if (escapes & kEscapeApos) {
                out.append("&#39;");
                continue;
            }
            break;
        // NUL is dropped only under kDropNul; otherwise it is copied like any other byte.
        case '\0':
            if (escapes & kDropNul)
                continue;
            break;
        default:
            break;
        }
        out.push_back(c);
    }
}

std::string escapeHtml(std::string_view text, unsigned escapes)
{
    std::string out;
    appendEscapedHtml(out, text, escapes);
    return out;
}

namespace {

// Named entities that stored titles, bodies and feeds are likely to hold.
constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
    {"nbsp", "\u00A0"}, {"lt", "<"},         {"gt", ">"},         {"amp", "&"},         {"quot", "\""},
    {"apos", "'"},      {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"hellip", "\u2026"}, {"middot", "\u00B7"},
    {"copy", "\u00A9"}, {"reg", "\u00AE"},   {"laquo", "\u00AB"}, {"raquo", "\u00BB"},  {"times", "\u00D7"},
};

std::string decodeEntities(std::string_view s, bool nbspAsSpace)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out.push_back(s[i++]);
            continue;
        }
        const size_t semi = s.find(';', i);
        // A candidate needs its ';' within 12 bytes of the '&'; otherwise, or with no ';' at all,
        // the '&' is copied as text.
        if (semi == std::string_view::npos || semi - i > 12) {
            out.push_back(s[i++]);
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        if (!name.empty() && name[0] == '#') {
            const std::string_view reference = s.substr(i, semi - i + 1);
            const std::string decoded = fromCharRefs(reference);
            // fromCharRefs returns a malformed reference unchanged, so any difference means it
            // decoded.
            if (decoded != reference) {
                out += decoded;
                done = true;
            }
        } else {
            for (const auto& [entity, text] : kEntities)
                if (name == entity) {
                    // With nbspAsSpace, &nbsp; gives a plain space instead of U+00A0.
                    out += nbspAsSpace && entity == "nbsp" ? std::string_view(" ") : text;
                    done = true;
                    break;
                }
        }
        if (done)
            i = semi + 1;
        else
            out.push_back(s[i++]);
    }
    return out;
}

} // namespace

std::string decodeEntities(std::string_view text)
{
    return decodeEntities(text, false);
}

std::string htmlToText(std::string_view html)
{
    std::string text;
    text.reserve(html.size());
    bool inTag = false;
    // Everything from '<' to the next '>' is dropped; a '>' outside a tag is kept, and an unclosed
    // '<' drops the rest of the text.
    for (char c : html) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag)
            inTag = false;
        else if (!inTag)
            text.push_back(c);
    }
    // A label has no use for a non-breaking space.
    return decodeEntities(text, true);
}

std::string percentDecode(std::string_view text, bool plusAsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (plusAsSpace && text[i] == '+') {
            out.push_back(' ');
            continue;
        }
        // A '%' needs two hex digits after it; "%4" at the end of the text, or "%zz", stays as
        // written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexDigitValue(text[i + 1]);
            const int lo = hexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 0x41, the byte 'A'.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    // The prefix is compared only against the first prefix.size() bytes, after the length check.
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string shortenText(std::string_view utf8, size_t count)
{
    size_t at = 0;
    // seen counts code points, and each step passes one lead byte and its continuation bytes
    // (10xxxxxx). "abcdef" with count 3 is cut at byte 3 and gives "abc…"; text with no more than
    // count code points comes back whole, and count 0 gives only the ellipsis for non-empty text.
    for (size_t seen = 0; at < utf8.size(); ++seen) {
        if (seen == count)
            return std::string(utf8.substr(0, at)) + "…";
        ++at;
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(utf8);
}

} // namespace morvia
