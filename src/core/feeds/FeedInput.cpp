/*
 * Prepares the raw bytes of a feed for an XML parser. utf8Shape and isGb18030 measure how the
 * bytes read in each encoding, and repairUtf8 keeps well-formed UTF-8 while reading each stray
 * byte as Windows-1252. withHtmlEntities rewrites the entity and ampersand uses that XML would
 * reject. The first three share sequenceAt to decide UTF-8 sequence lengths. skipMarkup,
 * collectDeclaredEntities and characterReferenceAt let withHtmlEntities pass comments, CDATA,
 * processing instructions and the doctype through unchanged, and let it remember the entity names
 * the doctype declares. No state survives a call.
 */
#include "core/feeds/FeedInput.h"

#include "core/text/Encoding.h"

#include <libxml/HTMLparser.h>

#include <set>

namespace morvia {
namespace {

// Inclusive on both ends.
bool between(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence at pos (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
size_t sequenceAt(std::string_view s, size_t pos)
{
    // Reads past the end give 0, which fails every continuation check, so a sequence cut off by
    // the end of input yields 0: "\xE2\x82" as the last two bytes gives 0.
    const auto byte = [&](size_t k) { return pos + k < s.size() ? static_cast<unsigned char>(s[pos + k]) : 0; };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    auto tail = [&](size_t k) { return between(byte(k), 0x80, 0xBF); };
    // C0 and C1 fall through to 0, because they could only encode code points below 0x80 (overlong
    // forms).
    if (between(c, 0xC2, 0xDF))
        return tail(1) ? 2 : 0;
    if (between(c, 0xE0, 0xEF)) {
        // After E0 the second byte must be at least A0, which rules out overlong three-byte forms;
        // after ED it must be at most 9F, which rules out the surrogates U+D800 to U+DFFF.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return between(byte(1), low, high) && tail(2) ? 3 : 0;
    }
    if (between(c, 0xF0, 0xF4)) {
        // After F0 the second byte must be at least 90, which rules out overlong forms; after F4
        // it must be at most 8F, which stops at U+10FFFF.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return between(byte(1), low, high) && tail(2) && tail(3) ? 4 : 0;
    }
    // Lone continuation bytes (80 to BF) and F5 to FF start no sequence.
    return 0;
}

// Windows-1252 at 0x80-0x9F; the five bytes it leaves undefined read as U+FFFD.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

bool nameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool nameChar(char c)
{
    return nameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The names of the general entities an internal subset declares.
void collectDeclaredEntities(std::string_view subset, std::set<std::string, std::less<>>& names)
{
    // The next search starts one byte further on, so each declaration is visited once.
    for (size_t at = subset.find("<!ENTITY"); at != std::string_view::npos; at = subset.find("<!ENTITY", at + 1)) {
        // 8 is the length of "<!ENTITY".
        size_t k = at + 8;
        while (k < subset.size() && (subset[k] == ' ' || subset[k] == '\t' || subset[k] == '\r' || subset[k] == '\n'))
            ++k;
        if (k < subset.size() && subset[k] == '%')
            continue; // a parameter entity
        const size_t start = k;
        while (k < subset.size() && nameChar(subset[k]))
            ++k;
        // A declaration with no readable name adds nothing, and repeated names collapse in the
        // set.
        if (k > start)
            names.emplace(subset.substr(start, k - start));
    }
}

// The end of the markup that starts at pos and is left alone (comment, CDATA
// section, processing instruction, document type), or pos when none starts.
size_t skipMarkup(std::string_view s, size_t pos, std::set<std::string, std::less<>>& declared)
{
    // Returns the end of the terminator, or the end of input when it never comes, so an unclosed
    // comment takes in the rest of the text.
    auto through = [&](std::string_view end) {
        const size_t at = s.find(end, pos);
        return at == std::string_view::npos ? s.size() : at + end.size();
    };
    const std::string_view rest = s.substr(pos);
    if (rest.starts_with("<!--"))
        return through("-->");
    if (rest.starts_with("<![CDATA["))
        return through("]]>");
    if (rest.starts_with("<?"))
        return through("?>");
    if (rest.starts_with("<!DOCTYPE")) {
        // There is an internal subset only when a '[' comes before the first '>'.
        const size_t open = s.find('[', pos), close = s.find('>', pos);
        if (open != std::string_view::npos && (close == std::string_view::npos || open < close)) {
            // The subset runs to the first ']'. Example: for <!DOCTYPE rss [<!ENTITY x "y">]> the
            // name set gains "x", and the result points just past the final '>'.
            const size_t end = s.find("]", open);
            const size_t subsetEnd = end == std::string_view::npos ? s.size() : end;
            collectDeclaredEntities(s.substr(open, subsetEnd - open), declared);
            const size_t gt = s.find('>', subsetEnd);
            return gt == std::string_view::npos ? s.size() : gt + 1;
        }
        return close == std::string_view::npos ? s.size() : close + 1;
    }
    // This includes ordinary tags, for which the caller copies the '<' alone.
    return pos;
}

// True when a well-formed character reference ("&#160;", "&#xA0;") starts at pos.
bool characterReferenceAt(std::string_view s, size_t pos)
{
    // s[pos] is the '&' and s[pos + 1] the '#'.
    size_t k = pos + 2;
    const bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    if (hex)
        ++k;
    const size_t start = k;
    while (k < s.size()
           && ((s[k] >= '0' && s[k] <= '9') || (hex && ((s[k] >= 'a' && s[k] <= 'f') || (s[k] >= 'A' && s[k] <= 'F')))))
        ++k;
    // Needs at least one digit and a closing ';': "&#;" and "&#x41" both give false.
    return k > start && k < s.size() && s[k] == ';';
}

} // namespace

// Each bad byte counts once, and scanning resumes at the next byte. For "caf\xE9" the result is
// multiByte 0 and invalid 1; for "café" in UTF-8 it is multiByte 1 and invalid 0.
Utf8Shape utf8Shape(std::string_view bytes)
{
    Utf8Shape shape;
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t n = sequenceAt(bytes, pos);
        if (n == 0) {
            ++shape.invalid;
            ++pos;
        } else {
            shape.multiByte += n > 1;
            pos += n;
        }
    }
    return shape;
}

bool isGb18030(std::string_view bytes)
{
    // Bytes past the end read as 0, so a trailing lead byte makes the result false. Empty or pure
    // ASCII input gives true.
    for (size_t pos = 0; pos < bytes.size();) {
        const auto at = [&](size_t k) {
            return pos + k < bytes.size() ? static_cast<unsigned char>(bytes[pos + k]) : 0;
        };
        const unsigned char c = at(0);
        if (c < 0x80) {
            ++pos;
        } else if (between(c, 0x81, 0xFE) && (between(at(1), 0x40, 0x7E) || between(at(1), 0x80, 0xFE))) {
            pos += 2;
        } else if (between(c, 0x81, 0xFE) && between(at(1), 0x30, 0x39) && between(at(2), 0x81, 0xFE)
                   && between(at(3), 0x30, 0x39)) {
            // The four-byte form alternates a byte in 81–FE with an ASCII digit.
            pos += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string repairUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 16);
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t n = sequenceAt(bytes, pos);
        if (n > 0) {
            out.append(bytes.substr(pos, n));
            pos += n;
            continue;
        }
        // Only bytes of 0x80 and above reach this point, since sequenceAt accepts every byte below
        // 0x80.
        const auto c = static_cast<unsigned char>(bytes[pos++]);
        // 0x80–0x9F go through the table; 0xA0–0xFF are their own Latin-1 code points, so 0xE9
        // becomes U+00E9, written as C3 A9.
        appendUtf8(out, c < 0xA0 ? kWindows1252[c - 0x80] : static_cast<char32_t>(c));
    }
    return out;
}

std::string withHtmlEntities(std::string_view bytes)
{
    static const std::set<std::string, std::less<>> predefined{"amp", "lt", "gt", "quot", "apos"};
    // skipMarkup fills this as the doctype passes, so only declarations that come before a
    // reference count.
    std::set<std::string, std::less<>> declared;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (size_t pos = 0; pos < bytes.size();) {
        const char c = bytes[pos];
        if (c == '<') {
            const size_t end = skipMarkup(bytes, pos, declared);
            // When no skipped markup starts here, n is 1: the '<' is copied and scanning goes on,
            // so tag attributes are still checked for '&'.
            const size_t n = end > pos ? end - pos : 1;
            out.append(bytes.substr(pos, n));
            pos += n;
            continue;
        }
        if (c != '&') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 < bytes.size() && bytes[pos + 1] == '#') {
            // Only the '&' is decided here; the digits and ';' are copied one by one on later
            // turns. "&#160;" is kept, while "&#x;" becomes "&amp;#x;".
            out += characterReferenceAt(bytes, pos) ? "&" : "&amp;";
            ++pos;
            continue;
        }
        size_t k = pos + 1;
        if (k < bytes.size() && nameStart(bytes[k]))
            while (k < bytes.size() && nameChar(bytes[k]))
                ++k;
        const std::string_view name = bytes.substr(pos + 1, k - pos - 1);
        // A bare or unterminated name is escaped: "a & b" becomes "a &amp; b", and "&nbsp" becomes
        // "&amp;nbsp".
        if (name.empty() || k >= bytes.size() || bytes[k] != ';') {
            out += "&amp;";
            ++pos;
            continue;
        }
        if (predefined.contains(name) || declared.contains(name)) {
            out.append(bytes.substr(pos, k + 1 - pos));
        } else if (const htmlEntityDesc* entity =
                       htmlEntityLookup(reinterpret_cast<const xmlChar*>(std::string(name).c_str()))) {
            out += "&#" + std::to_string(entity->value) + ";";
        } else {
            out += "&amp;"; // an unknown name is shown as it was written
            out.append(name);
            out += ';';
        }
        // Resumes after the ';'.
        pos = k + 1;
    }
    return out;
}

} // namespace morvia
