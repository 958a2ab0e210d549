/*
 * Converts stored HTML and search snippets into what the commands print: plain text with the found
 * words in brackets, document text with line breaks at block tags, JSON string literals, and HTML
 * whose storage character references are turned back into UTF-8. The functions do not depend on
 * one another. The tagIs helper matches tag names for bodyText.
 */
#include "cli/PlainText.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"

#include <cstdio>
#include <strings.h>

namespace morvia {
namespace {

// Matches a tag's name case-insensitively, with or without a leading "/", and only up to a
// boundary. "BR/" matches "br" and "p class=x" matches "p", but "pre" does not match "p".
bool tagIs(std::string_view tag, const char* name)
{
    // tag: the text between "<" and ">", maybe with "/" first.
    if (!tag.empty() && tag[0] == '/')
        tag.remove_prefix(1);
    const size_t n = std::char_traits<char>::length(name);
    if (tag.size() < n || strncasecmp(tag.data(), name, n) != 0)
        return false;
    return tag.size() == n || tag[n] == ' ' || tag[n] == '\t' || tag[n] == '\n' || tag[n] == '\r' || tag[n] == '/'
           || tag[n] == '>';
}

} // namespace

std::string markedToPlain(std::string_view fragment, bool showMarks)
{
    std::string text;
    text.reserve(fragment.size());
    size_t i = 0;
    while (i < fragment.size()) {
        if (fragment[i] == '<') {
            // Marks are taken from the raw tags before entities are decoded, so an encoded
            // "&lt;b&gt;" in the text cannot become a mark. Only a bare <b> or </b> counts; every
            // other tag, including "b class=x", is dropped, and with showMarks false all tags are.
            // Text after a "<" that is never closed is dropped.
            const size_t close = fragment.find('>', i);
            if (close == std::string_view::npos)
                break; // a tag cut at the end
            const std::string_view tag = fragment.substr(i + 1, close - i - 1);
            if (showMarks && (tag == "b" || tag == "B"))
                text += '\x01';
            else if (showMarks && (tag == "/b" || tag == "/B"))
                text += '\x02';
            i = close + 1;
            continue;
        }
        text.push_back(fragment[i++]);
    }
    text = decodeEntities(text);
    std::string out;
    for (char c : text)
        out += c == '\x01' ? std::string("[") : c == '\x02' ? std::string("]") : std::string(1, c);
    return out;
}

std::string oneLine(std::string_view text)
{
    std::string out(text);
    // Each tab, line feed or carriage return becomes one space, so the length in bytes never
    // changes.
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        const char32_t cp = nextCodePoint(utf8, pos);
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (cp < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
                out += buf;
            } else if (cp == 0xFFFD && !(pos - start == 3 && utf8.substr(start, 3) == "\xEF\xBF\xBD")) {
                out += "\\uFFFD"; // an invalid byte
            } else {
                out.append(utf8.substr(start, pos - start));
            }
        }
    }
    out += '"';
    return out;
}

std::string bodyHtml(std::string_view stored)
{
    // Only references above U+007E came from storing; "&#60;" written by a
    // page's author stays, or the markup would change.
    std::string out;
    out.reserve(stored.size());
    size_t i = 0;
    while (i < stored.size()) {
        // Each "&#" is tried as a reference. It is kept decoded only when it yields exactly one
        // code point above U+007E: "&#233;" becomes "é", but "&#60;" stays. Otherwise "&#" is
        // copied and scanning resumes after it, so the rest of the reference passes through as
        // text.
        const size_t amp = stored.find("&#", i);
        if (amp == std::string_view::npos) {
            out.append(stored.substr(i));
            break;
        }
        out.append(stored.substr(i, amp - i));
        const size_t semi = stored.find(';', amp);
        // A ";" more than 12 characters after the "&" is not taken as the reference's end, so a
        // stray "&#" is never decoded across a stretch of text.
        if (semi != std::string_view::npos && semi - amp <= 12) {
            const std::string_view reference = stored.substr(amp, semi - amp + 1);
            const std::string decoded = fromCharRefs(reference);
            size_t pos = 0;
            if (decoded != reference && nextCodePoint(decoded, pos) > 0x7E && pos == decoded.size()) {
                out += decoded;
                i = semi + 1;
                continue;
            }
        }
        out += "&#";
        i = amp + 2;
    }
    return out;
}

std::string bodyText(std::string_view stored)
{
    // Both opening and closing forms of these tags break the line.
    static const char* const blocks[] = {"p",          "div", "br", "tr", "li",      "ul",     "ol", "table",
                                         "h1",         "h2",  "h3", "h4", "h5",      "h6",     "hr", "pre",
                                         "blockquote", "dl",  "dt", "dd", "section", "article"};
    std::string out;
    bool inPre = false;
    bool pendingBlank = false;
    // Ends the current line without trailing spaces and never adds a second line feed, so several
    // block tags in a row give one break and no empty line; any pending space is dropped.
    auto newline = [&] {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        pendingBlank = false;
    };
    size_t i = 0;
    while (i < stored.size()) {
        const char c = stored[i];
        if (c == '<') {
            // A comment is skipped whole; one that is never closed drops everything after it.
            if (stored.substr(i, 4) == "<!--") {
                const size_t end = stored.find("-->", i + 4);
                i = end == std::string_view::npos ? stored.size() : end + 3;
                continue;
            }
            const size_t close = stored.find('>', i);
            if (close == std::string_view::npos)
                break;
            const std::string_view tag = stored.substr(i + 1, close - i - 1);
            i = close + 1;
            if (tag.empty())
                continue;
            // Only opening tags start a skip. It runs to the first "</name" in any case, then past
            // its ">"; with no end tag, the rest of the text is dropped.
            for (const char* skipped : {"script", "style", "head", "title"}) {
                if (tagIs(tag, skipped) && tag[0] != '/') {
                    // Up to the matching end tag, whatever is inside.
                    const std::string end = std::string("</") + skipped;
                    size_t at = i;
                    while (at < stored.size() && strncasecmp(stored.data() + at, end.data(), end.size()) != 0)
                        ++at;
                    const size_t gt = stored.find('>', at);
                    i = gt == std::string_view::npos ? stored.size() : gt + 1;
                    break;
                }
            }
            if (tagIs(tag, "pre"))
                inPre = tag[0] != '/';
            for (const char* b : blocks)
                if (tagIs(tag, b)) {
                    newline();
                    break;
                }
            // An opening cell tag after text on the same line asks for a space, so the cells of a
            // row stay apart.
            if (tagIs(tag, "td") || tagIs(tag, "th")) {
                if (tag[0] != '/' && !out.empty() && out.back() != '\n')
                    pendingBlank = true;
            }
            // An item's "- " comes right after the line break that the li tag caused just above.
            if (tagIs(tag, "li") && tag[0] != '/')
                out += "- ";
            continue;
        }
        // Whitespace between tags is never written directly. It only asks for one space before the
        // next text, and never at the start of a line.
        if (!inPre && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (!out.empty() && out.back() != '\n')
                pendingBlank = true;
            ++i;
            continue;
        }
        if (pendingBlank) {
            out += ' ';
            pendingBlank = false;
        }
        // Text up to the next tag, decoded at once.
        size_t end = stored.find('<', i);
        if (end == std::string_view::npos)
            end = stored.size();
        std::string run;
        for (size_t k = i; k < end; ++k) {
            const char t = stored[k];
            if (!inPre && (t == ' ' || t == '\t' || t == '\n' || t == '\r')) {
                if (run.empty() || run.back() != ' ')
                    run += ' ';
            } else {
                run += t;
            }
        }
        if (!inPre && !run.empty() && run.back() == ' ') {
            run.pop_back();
            pendingBlank = true;
        }
        out += decodeEntities(run);
        i = end;
    }
    newline();
    // No more than one empty line in a row, none at the start.
    std::string tidy;
    // Drops line feeds at the start and any third one in a row: "a\n\n\n\nb" becomes "a\n\nb".
    for (char c : out) {
        if (c == '\n'
            && (tidy.empty() || (tidy.size() >= 2 && tidy[tidy.size() - 1] == '\n' && tidy[tidy.size() - 2] == '\n')))
            continue;
        tidy += c;
    }
    return tidy;
}

} // namespace morvia
