#include "core/feeds/FeedText.h"

#include "core/text/Encoding.h"
#include "core/text/HtmlFilter.h"
#include "core/text/Number.h"

#include <strings.h>

namespace morvia {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void removeAll(std::string& text, std::string_view word)
{
    if (text.find(word) != std::string::npos)
        text = replaceAll(text, word, "");
}

// The scheme of a URL attribute the way a browser reads it: character
// references decoded (numeric ones with or without ";", and the named ones
// that spell a colon, tab or newline), blanks and control characters dropped,
// lower case. Dropping every blank finds more schemes than a browser would,
// which only ever removes more.
std::string schemeOf(std::string_view value)
{
    std::string scheme;
    size_t i = 0;
    auto take = [&](char32_t cp) -> bool { // false once the colon is reached
        if (cp == ':')
            return false;
        if (cp > 0x20)
            scheme.push_back(cp < 0x80 ? lowerChar(static_cast<char>(cp)) : '\x7f');
        return true;
    };
    while (i < value.size()) {
        const char c = value[i];
        if (c == '&' && i + 1 < value.size() && value[i + 1] == '#') {
            size_t p = i + 2;
            const bool hexForm = p < value.size() && (value[p] == 'x' || value[p] == 'X');
            if (hexForm)
                ++p;
            char32_t cp = 0;
            size_t digits = 0;
            while (p < value.size()) {
                const int v = hexDigitValue(value[p]);
                if (v < 0 || (!hexForm && v > 9))
                    break;
                cp = cp > 0x10FFFF ? cp : cp * (hexForm ? 16 : 10) + static_cast<char32_t>(v);
                ++digits;
                ++p;
            }
            if (digits > 0) {
                if (p < value.size() && value[p] == ';')
                    ++p;
                i = p;
                if (!take(cp == 0 || cp > 0x10FFFF ? 0xFFFD : cp))
                    return scheme;
                continue;
            }
        } else if (c == '&') {
            static const std::pair<std::string_view, char32_t> named[] = {
                {"&colon;", ':'}, {"&tab;", '\t'}, {"&newline;", '\n'}};
            bool matched = false;
            for (const auto& [name, cp] : named) {
                if (value.size() - i >= name.size() && strncasecmp(value.data() + i, name.data(), name.size()) == 0) {
                    i += name.size();
                    if (!take(cp))
                        return scheme;
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        ++i;
        if (!take(static_cast<unsigned char>(c)))
            return scheme;
    }
    return std::string(); // no colon: a relative URL
}

bool isScriptOrPrivateAttribute(std::string_view name, std::string_view value)
{
    if (name.size() > 2 && lowerChar(name[0]) == 'o' && lowerChar(name[1]) == 'n')
        return true;
    const std::string scheme = schemeOf(value);
    return scheme == "morvia" || scheme == "javascript" || scheme == "vbscript";
}

// Removes from every tag the attributes whose value is a morvia:,
// javascript: or vbscript: URL, and event handlers. Tags are read the way an
// HTML parser tokenises them; values that hold markup are cleaned too, as a
// browser may read them as tags.
std::string dropPrivateUrls(std::string_view html)
{
    if (html.find('<') == std::string_view::npos)
        return std::string(html);
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(html.substr(i));
            break;
        }
        out.append(html.substr(i, lt - i));
        i = lt + 1;
        if (i >= html.size() || !isAlpha(html[i])) {
            out.push_back('<');
            continue;
        }
        // The tag name.
        while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>')
            ++i;
        out.append(html.substr(lt, i - lt));
        // The attributes, up to the closing ">" (or the end of the text).
        while (i < html.size()) {
            size_t start = i;
            while (i < html.size() && (isSpace(html[i]) || html[i] == '/'))
                ++i;
            out.append(html.substr(start, i - start));
            if (i >= html.size())
                break;
            if (html[i] == '>') {
                out.push_back('>');
                ++i;
                break;
            }
            const size_t attrStart = i;
            ++i; // a name may begin with "="
            while (i < html.size() && !isSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=')
                ++i;
            const std::string_view name = html.substr(attrStart, i - attrStart);
            size_t j = i;
            while (j < html.size() && isSpace(html[j]))
                ++j;
            std::string_view value;
            size_t valueStart = 0;
            if (j < html.size() && html[j] == '=') {
                ++j;
                while (j < html.size() && isSpace(html[j]))
                    ++j;
                if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                    const char quote = html[j++];
                    valueStart = j;
                    while (j < html.size() && html[j] != quote)
                        ++j;
                    value = html.substr(valueStart, j - valueStart);
                    if (j < html.size())
                        ++j;
                } else {
                    valueStart = j;
                    while (j < html.size() && !isSpace(html[j]) && html[j] != '>')
                        ++j;
                    value = html.substr(valueStart, j - valueStart);
                }
                i = j;
            }
            if (isScriptOrPrivateAttribute(name, value))
                continue;
            if (value.find('<') != std::string_view::npos) {
                out.append(html.substr(attrStart, valueStart - attrStart));
                out.append(dropPrivateUrls(value));
                out.append(html.substr(valueStart + value.size(), i - valueStart - value.size()));
            } else {
                out.append(html.substr(attrStart, i - attrStart));
            }
        }
    }
    return out;
}

// Counts the code points of a UTF-8 text.
size_t characterCount(std::string_view text)
{
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count)
        nextCodePoint(text, pos);
    return count;
}

} // namespace

std::string cleanFeedDate(std::string_view pubDate)
{
    std::string date = upperAscii(pubDate);
    for (std::string_view word : {"GMT", "PST", "EST", "MON,", "TUE,", "WED,", "THU,", "FRI,", "SAT,", "SUN,"})
        removeAll(date, word);
    constexpr std::string_view blanks = " \t\r\n\f\v";
    date = std::string(trimmed(date, blanks));
    const size_t dash = date.rfind('-');
    if (dash != std::string::npos && characterCount(std::string_view(date).substr(dash + 1)) == 4) {
        // Cut before the character that precedes the "-" (the blank before a zone).
        size_t cut = dash;
        if (cut > 0) {
            --cut;
            while (cut > 0 && (static_cast<unsigned char>(date[cut]) & 0xC0) == 0x80)
                --cut;
        }
        date = std::string(trimmed(std::string_view(date).substr(0, cut), blanks));
    }
    return date;
}

std::string cleanFeedDescription(std::string_view html)
{
    // Moves to sanitizeHtml(html, SanitizeOptions{.allowMorviaLinks = false})
    // once the sanitizer replaces the active-content filter.
    return dropPrivateUrls(filterActiveContent(html));
}

std::string escapeFeedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace morvia
