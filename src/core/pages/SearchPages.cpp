/*
 * Answers the search page and the statistics page from the cabinet. A search string is parsed into
 * a mode, words and an offset, and turned into one SQL statement for that mode. Its rows become
 * SearchResult records; full-text candidates must also pass a check against the text a reader sees
 * before they count toward the page. Page and row texts are cut once at their placeholders into
 * CutTemplate parts, which are filled in one pass straight into the responder's page in 7-bit
 * form. Node titles and parents are cached per cabinet version in m_nodes, and the compiled
 * highlight pattern for the last words is kept under m_patternLock.
 */
#include "core/pages/SearchPages.h"

#include "core/http/Router.h"
#include "core/store/CppSQLite3DB.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"
#include "core/text/HtmlSanitizer.h"
#include "core/text/Number.h"
#include "core/text/RegexReplace.h"
#include "core/tree/FixedItems.h"
#include "core/tree/TreeOps.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace morvia {
namespace {

using Mode = SearchMode;

// The full-text search page; pageTemplate derives the other three modes from it by text
// replacement, so each substring those replacements look for must stay exactly as written here.
constexpr const char* kFullTextPage =
    "<html><head><link href=\"res://<%resource%>/t0.html\" rel=\"stylesheet\" type=\"text/css\"><link "
    "href=\"res://<%resource%>/search_css.html\" rel=\"stylesheet\" type=\"text/css\"></head><body><table cellspacing=0 "
    "align=center><tr><td align=center><img src=\"res://<%resource%>/logo.png\" /></td></tr><tr><td valign=bottom "
    "align=center width=500><input id=\"tt\" name=\"tt\" value=\"<%keyword%>\" type=\"text\" /><input id=\"submit\" "
    "onclick=\"javascript:parent.location='morvia:search:'+tt.value.replace(' ','_');\"value=\"搜索\" type=\"submit\" "
    "/></td></tr><tr><td align=center style='font-size:12px;color:gray'><input id='title' "
    "onclick='tt.value=\"title:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='title' "
    "name='searchfield' type='radio'>&nbsp;<label for='title'>标题</label>&nbsp;&nbsp;&nbsp; <input id='content' "
    "onclick='tt.value=tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='content' checked='checked' "
    "name='searchfield' type='radio'>&nbsp;<label for='content'>正文</label>&nbsp;&nbsp;&nbsp; <input id='others' "
    "onclick='tt.value=\"keyword:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='others' "
    "name='searchfield' type='radio'>&nbsp;<label for='others'>备注</label>&nbsp;&nbsp;&nbsp; <input id='filetitle' "
    "onclick='tt.value=\"file:\"+tt.value.replace(/^[^:]+:/,\"\");' style='height: 20px;' value='filetitle' "
    "name='searchfield' type='radio'>&nbsp;<label for='filetitle'>附件</label></td></tr></table><hr /><p "
    "align=center>全文检索结果：<b><%keyword%></b>&nbsp;<font style='color:gray;font-size:12px;'>(当前<%total%>项, "
    "耗时<%time%>s.)</font></p><%box%><p align=center><%nextpage%><br />&nbsp;</p></body></html>";

// Each replaceAll below needs its search text to occur verbatim in kFullTextPage: the value
// attribute, the one checked='checked', the opening of each radio input and the heading. Example:
// for Title the box starts as value="title:<%keyword%>" and the title radio carries the check
// instead of the content radio.
std::string pageTemplate(Mode mode)
{
    std::string page = kFullTextPage;
    if (mode == Mode::FullText)
        return page;
    // The box keeps the search with its prefix, and the mode's own button is
    // the checked one, so that searching again stays in the mode.
    const std::string prefix = mode == Mode::Title ? "title:" : mode == Mode::Keyword ? "keyword:" : "file:";
    page = replaceAll(page, "value=\"<%keyword%>\"", "value=\"" + prefix + "<%keyword%>\"");
    page = replaceAll(page, " checked='checked'", "");
    const std::string button = mode == Mode::Title     ? "<input id='title' "
                               : mode == Mode::Keyword ? "<input id='others' "
                                                       : "<input id='filetitle' ";
    page = replaceAll(page, button, button + "checked='checked' ");
    const char* heading = mode == Mode::Title     ? "检索结果：<b>Title:<%keyword%></b>"
                          : mode == Mode::Keyword ? "关键词检索结果：<b>Keyword:<%keyword%></b>"
                                                  : "附件检索结果：<b>File:<%keyword%></b>";
    page = replaceAll(page, "全文检索结果：<b><%keyword%></b>", heading);
    // In keyword mode the notes button writes "note:" into the box; in the other modes it keeps
    // "keyword:".
    if (mode == Mode::Keyword)
        page = replaceAll(page, "tt.value=\"keyword:\"+", "tt.value=\"note:\"+");
    return page;
}

// The row for full-text and keyword searches; keyword results carry no snippet, so their snippet
// line is empty.
constexpr const char* kRowWithSnippet =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:9px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr><td colspan=3 class=keyword><%snippet%></td></tr><tr "
    "style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";
// Title rows have no snippet line; the keyword line is larger than in the other rows.
constexpr const char* kRowTitle =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:12px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";
// Attachment rows show the matched file name through the snippet slot and the size as findResults
// formats it, in thousands of bytes with two decimals.
constexpr const char* kRowAttachment =
    "<tr><td colspan=3 class=title>[<a href=morvia:dir:<%parent_id%>><%parent_title%></a>]<a "
    "href=morvia:app:<%id%>><%title%></a></td></tr><tr style='font-size:9px;color:gray'><td colspan=3 "
    "class=keyword>关键字: <%keyword%></td></tr><tr><td colspan=3 class=keyword>文件名: <%snippet%> &nbsp;大小: "
    "<%size%>K</td></tr><tr style='font-size:9px;color:gray'><td>建立时间:<%create_time%></td><td>阅读次数: "
    "<%count%>次</td><td>上次访问时间: <%mark_time%></td></tr><tr><td colspan=4 "
    "style='font-size:12px;color:green'>路径: <%path%></td></tr><tr><td colspan=4>&nbsp;</td></tr>";

// Stored titles and keywords, and snippets, join lines of the page.
const SanitizeOptions kField{.inlineOnly = true};

// Search words are typed text: they may not open tags or leave an attribute
// where the page shows them. Ampersands stay, for the character references.
std::string escapeWords(const std::string& words)
{
    // Ampersands are left as they are because full-text words arrive as character references
    // (searchWords), which must reach the page whole.
    return escapeHtml(words, kEscapeLt | kEscapeGt | kEscapeQuot | kEscapeApos | kDropNul);
}

// A page text cut once at its placeholders, its literal parts kept in their
// 7-bit form. Filling it is one pass: a value is never searched for
// placeholders, so a stored value that holds one keeps it as text.
class CutTemplate
{
public:
    // cutAtPlaceholders gives each literal with the index of the name that follows it; render
    // treats a slot below zero as no placeholder. Each literal is converted to character
    // references once, here, so rendering only appends.
    CutTemplate(std::string_view text, std::initializer_list<std::string_view> names)
    {
        // Slot numbers are positions in this list, so each caller's slot enum must name the
        // placeholders in the same order.
        const std::vector<std::string_view> slots(names);
        cutAtPlaceholders(text, slots, [this](std::string_view literal, int slot) {
            m_parts.push_back({toCharRefs(literal), slot});
        });
    }

    // fill(slot, out) appends the value of the slot-th name.
    template <typename Fill>
    void render(std::string& out, Fill&& fill) const
    {
        // Literals are already 7-bit; fill must append its value in 7-bit form too, since nothing
        // converts what it adds.
        for (const Part& part : m_parts) {
            out += part.literal;
            if (part.slot >= 0)
                fill(part.slot, out);
        }
    }

private:
    struct Part
    {
        std::string literal;
        int slot;
    };
    std::vector<Part> m_parts;
};

// The row placeholders, in the order the rows fill them.
enum RowSlot {
    // These values index the names list in rowTemplate; changing the order of one without the
    // other makes a row fill the wrong fields.
    RowParentId,
    RowParentTitle,
    RowId,
    RowTitle,
    RowCreateTime,
    RowMarkTime,
    RowCount,
    RowKeyword,
    RowSnippet,
    RowSize,
    RowPath
};
const CutTemplate& rowTemplate(Mode mode)
{
    // All three row templates are cut with the same names, so RowSlot fits each; a template
    // without a name, such as the title row without a snippet, simply never asks fill for it.
    static const std::initializer_list<std::string_view> names = {
        "<%parent_id%>", "<%parent_title%>", "<%id%>",      "<%title%>", "<%create_time%>", "<%mark_time%>",
        "<%count%>",     "<%keyword%>",      "<%snippet%>", "<%size%>",  "<%path%>"};
    static const CutTemplate title(kRowTitle, names);
    static const CutTemplate attachment(kRowAttachment, names);
    static const CutTemplate snippet(kRowWithSnippet, names);
    // Keyword and full-text searches share the snippet row.
    return mode == Mode::Title ? title : mode == Mode::Attachment ? attachment : snippet;
}

// Indexes into the names list of pageTemplateFor, in the same order.
enum PageSlot { PageTime, PageTotal, PageNext, PageBox, PageResource, PageWords };
const CutTemplate& pageTemplateFor(Mode mode)
{
    static const std::initializer_list<std::string_view> names = {"<%time%>", "<%total%>",    "<%nextpage%>",
                                                                  "<%box%>",  "<%resource%>", "<%keyword%>"};
    // The array is in the order FullText, Title, Keyword, Attachment and is indexed by the mode's
    // numeric value, so it must follow SearchMode's order.
    static const CutTemplate pages[4] = {
        CutTemplate(pageTemplate(Mode::FullText), names), CutTemplate(pageTemplate(Mode::Title), names),
        CutTemplate(pageTemplate(Mode::Keyword), names), CutTemplate(pageTemplate(Mode::Attachment), names)};
    return pages[static_cast<size_t>(mode)];
}

// Text and nothing else but <b>..</b> pairs, as the marks leave a field that
// held no markup: no other "<", no NUL, valid UTF-8. The sanitizer keeps such
// a field byte for byte, so it need not parse it.
bool onlyMarks(std::string_view text)
{
    // The marks must alternate, starting with <b>: any "<" that is not the tag expected next
    // fails. Example: "a<b>x</b>y" passes; "</b>x" fails at once, and "<b>x" fails at the end
    // because a mark is still open.
    bool open = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c > 0 && c < 0x80 && c != '<') {
            ++i;
        } else if (c == '<') {
            const std::string_view tag = open ? "</b>" : "<b>";
            if (text.substr(i, tag.size()) != tag)
                return false;
            open = !open;
            i += tag.size();
        } else if (c == 0) {
            return false;
        } else {
            // A well-formed UTF-8 sequence: no overlong form, no surrogate,
            // nothing above U+10FFFF.
            size_t len = 0;
            // lo and hi bound only the second byte. Example: after E0 the second byte must be
            // A0..BF, so E0 9F BF, an overlong form, fails; after ED it must be at most 9F, which
            // leaves out the surrogates.
            unsigned char lo = 0x80, hi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                lo = c == 0xE0 ? 0xA0 : 0x80;
                hi = c == 0xED ? 0x9F : 0xBF;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                lo = c == 0xF0 ? 0x90 : 0x80;
                hi = c == 0xF4 ? 0x8F : 0xBF;
            } else {
                // C0, C1 and F5..FF never start a sequence, and a continuation byte 80..BF met
                // where a character should start also ends here.
                return false;
            }
            // i + len is tested against n first, so a sequence cut off at the end of the text is
            // refused before its bytes are read.
            if (i + len > n || p[i + 1] < lo || p[i + 1] > hi)
                return false;
            for (size_t k = 2; k < len; ++k)
                if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                    return false;
            i += len;
        }
    }
    // An unclosed <b> fails, which sends the field through the sanitizer.
    return !open;
}

// appendCharRefs(out, SearchPages::safeField(marked)) without the copy.
void appendField(std::string& out, const std::string& marked)
{
    // Text that onlyMarks accepts is converted as it is; anything else is first sanitized to
    // inline markup with kField.
    if (onlyMarks(marked))
        appendCharRefs(out, marked);
    else
        appendCharRefs(out, sanitizeHtml(marked, kField));
}

// appendCharRefs(out, escapeHtmlText(text)) without the copy where nothing
// needs escaping (times, sizes).
void appendText(std::string& out, const std::string& text)
{
    // The view is six bytes long so that it includes the NUL, where a C string literal would end.
    if (text.find_first_of(std::string_view("&<>\"'\0", 6)) == std::string::npos)
        appendCharRefs(out, text);
    else
        appendCharRefs(out, escapeHtmlText(text));
}

// Only the space character is trimmed; tabs and line breaks stay. Empty or all-space text gives
// the empty text.
std::string trimSpaces(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Tags that sit inside a word: leaving them out joins what they split.
bool isInlineTag(std::string_view name)
{
    // Compared without ASCII case, so <B> and <Span> count as inline. documentText passes end tags
    // by their name without the slash.
    static const char* const inlineTags[] = {"a",      "abbr",   "b",   "big",  "cite", "code", "del",  "em",    "font",
                                             "i",      "ins",    "kbd", "mark", "q",    "s",    "samp", "small", "span",
                                             "strike", "strong", "sub", "sup",  "tt",   "u",    "var",  "wbr"};
    for (const char* t : inlineTags)
        if (equalsIgnoringAsciiCase(name, t))
            return true;
    return false;
}

// True for the 10xxxxxx bytes, which never start a UTF-8 character.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text the engine's tokenizer reads for a check: each character above
// U+007E stands alone as a token of its own UTF-8 bytes, which no typed ASCII
// word can equal (in the stored form "料" and the word "x6599" are one token).
std::string tokenForm(std::string_view text)
{
    // Bytes below 0x7F are copied; every other character, taken whole by nextCodePoint, is set
    // between two blanks. Example: "a" + a Chinese character + "b" becomes "a", blank, the
    // character, blank, "b".
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t start = i;
        nextCodePoint(text, i);
        out += ' ';
        out.append(text.substr(start, i - start));
        out += ' ';
    }
    return out;
}

// The match expression with its character references in the token form
// above: the same terms, phrases and operators, read against that text.
std::string tokenExpression(std::string_view expression)
{
    // Each "&#...;" of at most 12 bytes up to its ';' that decodes to exactly one character above
    // U+007E is replaced by that character between blanks, as tokenForm writes it; all other text,
    // including references to ASCII characters, is copied unchanged.
    std::string out;
    size_t i = 0;
    while (i < expression.size()) {
        const size_t amp = expression.find("&#", i);
        if (amp == std::string_view::npos)
            break;
        out.append(expression.substr(i, amp - i));
        const size_t semi = expression.find(';', amp);
        if (semi != std::string_view::npos && semi - amp <= 12) {
            const std::string decoded = fromCharRefs(expression.substr(amp, semi - amp + 1));
            size_t pos = 0;
            // A first byte of '&' means fromCharRefs left the reference undecoded; pos equal to
            // the size requires a single code point.
            if (!decoded.empty() && decoded[0] != '&' && nextCodePoint(decoded, pos) > 0x7E && pos == decoded.size()) {
                out += ' ' + decoded + ' ';
                i = semi + 1;
                continue;
            }
        }
        // A reference that is not replaced keeps its "&#" and the scan goes on after it, so the
        // loop always moves forward.
        out += "&#";
        i = amp + 2;
    }
    out.append(expression.substr(i));
    return out;
}

// Single blanks only, none at either end.
std::string collapseBlanks(std::string_view text)
{
    // A blank is written only before the next non-blank character and only once text has begun, so
    // runs at either end vanish. Example: "  a \t b " gives "a b".
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// A substring test with ASCII letters compared without case, as LIKE does.
bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle)
{
    // Per std::search, an empty needle is found in any non-empty haystack and in no empty one.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); })
           != haystack.end();
}

// At most `budget` bytes of marked, escaped text in the 7-bit form, cut
// between characters, entities and marks; an open mark is closed.
std::string cutMarkedText(std::string_view html, size_t budget)
{
    // cost is what a piece adds to the 7-bit length: one for an ASCII byte, the whole "&...;" for
    // an entity (one for a lone '&'), charRefsLength for a character at or above 0x7F, and 3 + 4
    // for "<b>", so its "</b>" is paid for on entry.
    std::string out;
    size_t used = 0;
    bool open = false;
    for (size_t i = 0; i < html.size();) {
        size_t next = i + 1;
        size_t cost = 1;
        if (html.compare(i, 3, "<b>") == 0) {
            next = i + 3;
            cost = 3 + 4; // with room for its end
        } else if (html.compare(i, 4, "</b>") == 0) {
            next = i + 4;
            cost = 0; // paid for with the start
        } else if (html[i] == '&') {
            const size_t semi = html.find(';', i);
            next = semi == std::string_view::npos ? i + 1 : semi + 1;
            cost = next - i;
        } else if (static_cast<unsigned char>(html[i]) >= 0x7F) {
            next = i;
            nextCodePoint(html, next);
            cost = charRefsLength(html.substr(i, next - i));
        }
        // While a mark is open, 4 bytes stay held back, so the closing "</b>" always fits.
        // Example: budget 10 and "ab<b>cd</b>ef": "ab" uses 2, "<b>" needs 9 and is kept (used 5),
        // "c" needs 10 and is kept, "d" would need 11, giving "ab<b>c</b>".
        if (used + cost + (open ? 4 : 0) > budget)
            break;
        // Once kept, the start counts its own 3 bytes and the end its 4, while the held-back 4
        // stands for the end as long as the mark is open.
        if (html.compare(i, 3, "<b>") == 0)
            open = true, cost = 3;
        else if (html.compare(i, 4, "</b>") == 0)
            open = false, cost = 4;
        out.append(html.substr(i, next - i));
        used += cost;
        i = next;
    }
    // A "<b>" left as the last piece would enclose nothing, so it is dropped and no end is added.
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "<b>") == 0) {
        out.resize(out.size() - 3);
        open = false;
    }
    if (open)
        out += "</b>";
    return out;
}

// The tokens of a text as the engine's tokenizer finds them in the token
// form: ASCII letter and digit runs in lower case, each other character on
// its own; one blank between tokens and one at either end.
std::string tokenLine(std::string_view text)
{
    // Example: "Foo-bar" then a Chinese character gives " foo bar ", the character, then a blank;
    // phrases built the same way can then be found by a plain substring search, the blanks keeping
    // whole tokens apart.
    std::string line = " ";
    line.reserve(text.size() + text.size() / 4 + 2);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (std::isalnum(c))
                line += lowerAscii(static_cast<char>(c));
            else if (line.back() != ' ')
                line += ' ';
            ++i;
            continue;
        }
        const size_t start = i;
        nextCodePoint(text, i);
        if (line.back() != ' ')
            line += ' ';
        line.append(text.substr(start, i - start));
        line += ' ';
    }
    if (line.back() != ' ')
        line += ' ';
    return line;
}

// An expression of words and phrases that must all occur, and of words
// excluded with NOT, needs no index: each is a run of whole tokens.
struct PlainQuery
{
    std::vector<std::string> required; // " tok tok " as in tokenLine
    std::vector<std::string> excluded;
};

// Terms are split at blanks outside quotes. NOT counts as the operator only after a required term
// and not right after another NOT; otherwise it is a word. Nothing is returned, leaving the check
// to the engine, for OR, NEAR, a filter, prefix, group, boost or minus, a stray quote, a term that
// yields no token, or an expression that ends in NOT or requires nothing.
std::optional<PlainQuery> plainQuery(std::string_view expression)
{
    PlainQuery plain;
    bool negate = false;
    for (size_t i = 0; i < expression.size();) {
        if (expression[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = i;
        bool quoted = false;
        while (end < expression.size() && (quoted || expression[end] != ' ')) {
            if (expression[end] == '"')
                quoted = !quoted;
            ++end;
        }
        std::string_view term = expression.substr(i, end - i);
        i = end;
        // Example: "a NOT b" requires " a " and excludes " b "; "NOT a" finds no required term
        // before it, so NOT becomes the required word " not ".
        if (term == "NOT" && !negate && !plain.required.empty()) {
            negate = true;
            continue;
        }
        // Operators, filters, prefixes and groups are left to the engine.
        if (term == "OR" || term.rfind("NEAR", 0) == 0 || term.find_first_of("*:()^-") != std::string_view::npos)
            return std::nullopt;
        if (term.size() >= 2 && term.front() == '"' && term.back() == '"')
            term = term.substr(1, term.size() - 2);
        if (term.find('"') != std::string_view::npos)
            return std::nullopt;
        // The term is tokenized as a text would be, so a quoted phrase such as "a b" must occur as
        // the consecutive tokens " a b ".
        const std::string phrase = tokenLine(tokenExpression(term));
        // A term of punctuation only yields no token; how the engine reads it is left to the
        // engine.
        if (phrase == " ")
            return std::nullopt;
        (negate ? plain.excluded : plain.required).push_back(phrase);
        negate = false;
    }
    if (negate || plain.required.empty())
        return std::nullopt;
    return plain;
}

// Each required phrase must occur in the token line of the text and no excluded one may; the
// blanks around each phrase keep " cat " from matching inside " cats ".
bool holdsPlain(const PlainQuery& query, std::string_view text)
{
    const std::string line = tokenLine(text);
    for (const std::string& phrase : query.required)
        if (line.find(phrase) == std::string::npos)
            return false;
    for (const std::string& phrase : query.excluded)
        if (line.find(phrase) != std::string::npos)
            return false;
    return true;
}

// The text SQLite reports for a MATCH expression it cannot parse; an exception without a message
// counts as some other error.
bool isMalformedMatch(const CppSQLite3Exception& e)
{
    return e.message() && std::strstr(e.message(), "malformed MATCH expression") != nullptr;
}

} // namespace

// The candidates of a full-text search are checked by the same engine and
// the same expression, over the text a reader sees: a small index in memory
// that holds one chunk of candidates at a time.
class SearchPages::TextCheck
{
public:
    // Made on the first full-text search whose expression needs the engine. Its columns carry the
    // TContent names, so a column filter such as "Note:" in the expression names a column here
    // too; Password is never filled and so matches nothing.
    TextCheck()
    {
        m_db.connect(":memory:");
        m_db.runStatement("create virtual table V using fts3(NodeId, Content, Note, Link, Password)");
    }

    // For each text (content, note, link), whether it holds the expression.
    std::vector<bool> holds(const std::string& expression, const std::vector<std::array<std::string, 3>>& texts)
    {
        // Each text triple is inserted with its index as rowid, in token form, so the rowids the
        // query returns index found directly; ids outside that range are ignored.
        std::vector<bool> found(texts.size(), false);
        if (texts.empty())
            return found;
        // The rows live only inside a transaction that is rolled back: the
        // engine reads its pending rows, and dropping them costs nothing.
        m_db.runStatement("begin transaction");
        try {
            for (size_t k = 0; k < texts.size(); ++k)
                m_db.runStatement("insert into V (rowid, Content, Note, Link) values (?, ?, ?, ?)",
                                  {SqlValue(static_cast<int>(k)), SqlValue::raw(tokenForm(texts[k][0])),
                                   SqlValue::raw(tokenForm(texts[k][1])), SqlValue::raw(tokenForm(texts[k][2]))});
            // Content on the left, as in the page's query: words without a
            // column filter look in the body only.
            CppSQLite3Query q = m_db.runQuery("select rowid from V where Content match ?", {SqlValue::raw(expression)});
            while (!q.atEnd()) {
                const int k = q.intOr(0, -1);
                if (k >= 0 && static_cast<size_t>(k) < found.size())
                    found[static_cast<size_t>(k)] = true;
                q.advance();
            }
        } catch (...) {
            m_db.runStatement("rollback transaction");
            throw;
        }
        m_db.runStatement("rollback transaction");
        return found;
    }

private:
    CppSQLite3DB m_db;
};

SearchPages::SearchPages(Cabinet& cabinet, AppState& state, std::string resourceBase)
    : m_cabinet(cabinet)
    , m_state(state)
    , m_resourceBase(std::move(resourceBase))
{
}

// Defined here, where TextCheck is a complete type, because the unique_ptr m_textCheck must be
// able to delete it.
SearchPages::~SearchPages() = default;

// Colons and backslashes become blanks; in full-text mode the characters in the specials class do
// too. Blanks are trimmed and each run of white space becomes an alternation, with the whole in
// one group for markWith's $1. Example: "foo  bar" gives "(foo|bar)"; nothing but blanks gives
// "()", which matches the empty text and so marks nothing.
std::string SearchPages::highlightPattern(const std::string& words, bool fullText)
{
    static const Regex specials("[\\)\\(\\[\\]\\?\\|\\-+\"']");
    static const Regex blanks("\\s+");
    std::string p = replaceAll(replaceAll(words, ":", " "), "\\", " ");
    if (fullText)
        p = specials.replace(p, " ");
    p = trimSpaces(p);
    p = blanks.replace(p, "|");
    return "(" + p + ")";
}

// Compiles the pattern on every call; highlightRegex keeps the compiled form for repeated use.
std::string SearchPages::mark(const std::string& text, const std::string& pattern)
{
    return markWith(text, Regex(pattern));
}

std::string SearchPages::markWith(const std::string& text, const Regex& pattern)
{
    // A pattern that matches the empty text would mark every position.
    if (!pattern.ok() || pattern.matchesEmpty())
        return text;
    // $1 is the whole alternation group, so each match is wrapped as it stands.
    return pattern.replace(text, "<b>$1</b>");
}

// Recompiled only when the words or the mode differ from the last call. Callers receive a
// shared_ptr, so a pattern replaced by another thread stays alive while it is in use.
std::shared_ptr<const Regex> SearchPages::highlightRegex(const std::string& words, bool fullText)
{
    std::lock_guard guard(m_patternLock);
    if (!m_pattern || words != m_patternWords || fullText != m_patternFullText) {
        m_pattern = std::make_shared<const Regex>(highlightPattern(words, fullText));
        m_patternWords = words;
        m_patternFullText = fullText;
    }
    return m_pattern;
}

// Removes tags, then tidies the cut ends of a snippet: text like "...attr>", left where a tag was
// cut at its start, becomes "...", and a "<" with no ">" after it is removed to the end.
std::string SearchPages::snippetText(const std::string& snippet)
{
    static const Regex tags("<[^>]+>");
    static const Regex cutTagTail("\\.\\.\\.[^<>]+>");
    static const Regex cutTagEnd("<[^>]+$");
    std::string s;
    // Both paths give the same text: the hand-written loop for all-ASCII input, the regex
    // otherwise.
    if (std::all_of(snippet.begin(), snippet.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Bodies are stored 7-bit: every character is one byte, and "<[^>]+>"
        // matches from a "<" to the first ">" after it unless that ">" follows
        // at once.
        s.reserve(snippet.size());
        size_t copied = 0;
        for (size_t lt = snippet.find('<'); lt != std::string::npos;) {
            const size_t gt = snippet.find('>', lt + 1);
            // A "<" with no ">" after it ends the loop; the rest is appended below and left to
            // cutTagEnd.
            if (gt == std::string::npos)
                break;
            // A "<>" is kept as text and the search for a tag resumes from its ">".
            if (gt == lt + 1) {
                lt = snippet.find('<', gt);
                continue;
            }
            s.append(snippet, copied, lt - copied);
            copied = gt + 1;
            lt = snippet.find('<', copied);
        }
        s.append(snippet, copied);
    } else {
        s = tags.replace(snippet, "");
    }
    // Each pattern needs its literal character.
    if (s.find('>') != std::string::npos)
        s = cutTagTail.replace(s, "...");
    // Only runs when a "<" is left, which on the ASCII path means an unclosed one.
    if (s.find('<') != std::string::npos)
        s = cutTagEnd.replace(s, "");
    return s;
}

namespace {

// Builds the document text one code point at a time: valid UTF-8, single
// blanks, no control character, no-break spaces as blanks.
class TextBuilder
{
public:
    explicit TextBuilder(size_t size) { m_text.reserve(size); }

    // A space, every C0 control, DEL and U+00A0 only set a pending blank, written once before the
    // next visible character and never at the start; a blank at the end is never written.
    void put(char32_t cp)
    {
        if (cp <= 0x20 || cp == 0x7F || cp == 0xA0) {
            m_blank = !m_text.empty();
            return;
        }
        if (m_blank)
            m_text += ' ';
        m_blank = false;
        if (cp < 0x80)
            m_text += static_cast<char>(cp);
        else
            appendUtf8(m_text, cp);
    }
    // Lets a tag or a comment part words without adding a character.
    void blank() { m_blank = !m_text.empty(); }

    // Text between tags: references and entities decoded.
    void putRun(std::string_view run)
    {
        for (size_t k = 0; k < run.size();) {
            const char c = run[k];
            // An '&' that begins no entity putEntity accepts falls through and is kept as a
            // character.
            if (c == '&' && putEntity(run, k))
                continue;
            if (static_cast<unsigned char>(c) < 0x80) {
                put(static_cast<unsigned char>(c));
                ++k;
            } else {
                put(nextCodePoint(run, k)); // U+FFFD for a byte that is no UTF-8
            }
        }
    }

    // Moves the text out and leaves the builder empty, so it is called once, at the end.
    std::string take() { return std::move(m_text); }

private:
    // Accepts '&' through ';' when the whole is 4 to 13 bytes, "&lt;" being the shortest. Numeric
    // values are clamped at 0x110000 digit by digit, so long digit runs cannot overflow; zero,
    // surrogates and anything above U+10FFFF become U+FFFD. Returns false, leaving k unchanged,
    // for anything it does not decode.
    bool putEntity(std::string_view run, size_t& k)
    {
        const size_t semi = run.find(';', k);
        if (semi == std::string_view::npos || semi - k > 12 || semi - k < 3)
            return false;
        const std::string_view entity = run.substr(k, semi - k + 1);
        if (entity[1] == '#') {
            // Numeric: the stored form's own references, read in place.
            const bool hex = entity[2] == 'x' || entity[2] == 'X';
            // digits lies between "&#" or "&#x" and the ';'. Example: "&#x41;" gives digits "41",
            // value 0x41, and puts 'A'; "&#x;" has no digits and is kept as text.
            const std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
            if (digits.empty())
                return false;
            uint32_t cp = 0;
            for (char d : digits) {
                const int v = hex ? hexDigitValue(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
                if (v < 0)
                    return false;
                cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + static_cast<uint32_t>(v), 0x110000);
            }
            put(cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ? 0xFFFD : cp);
        } else {
            const std::string decoded = decodeEntities(entity);
            // Unchanged text means decodeEntities knew no such entity; the '&' is then kept as
            // text.
            if (decoded == entity)
                return false;
            for (size_t d = 0; d < decoded.size();)
                put(nextCodePoint(decoded, d));
        }
        k = semi + 1;
        return true;
    }

    std::string m_text;
    bool m_blank = false;
};

} // namespace

// Walks the markup once, handing text runs to TextBuilder and turning tags into a blank or into
// nothing. A comment runs to its "-->" or to the end; script and style contents are skipped up to
// their end tag; a tag with no closing '>' ends the text. Example: "a<b>b</b>c<p>d" gives "abbc
// d", since b is inline and p is not.
std::string SearchPages::documentText(std::string_view html)
{
    TextBuilder text(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        text.putRun(html.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
        if (lt == std::string_view::npos)
            break;
        const char after = lt + 1 < html.size() ? html[lt + 1] : '\0';
        // A "<" that opens no tag is text (HTML's tag-open rule).
        if (!std::isalpha(static_cast<unsigned char>(after)) && after != '/' && after != '!' && after != '?') {
            text.put('<');
            i = lt + 1;
            continue;
        }
        // A comment always parts words, even inside one.
        if (html.compare(lt, 4, "<!--") == 0) {
            const size_t end = html.find("-->", lt + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            text.blank();
            continue;
        }
        const size_t gt = html.find('>', lt);
        if (gt == std::string_view::npos)
            break; // a tag cut at the end
        // For an end tag the name starts after "</"; names are letters and digits only, so
        // "<!DOCTYPE" or "<?xml" gives an empty name, which counts as a tag that parts words.
        size_t n = lt + 1 + (after == '/' ? 1 : 0);
        const size_t nameStart = n;
        while (n < gt && std::isalnum(static_cast<unsigned char>(html[n])))
            ++n;
        const std::string_view name = html.substr(nameStart, n - nameStart);
        i = gt + 1;
        if (after != '/' && (equalsIgnoringAsciiCase(name, "script") || equalsIgnoringAsciiCase(name, "style"))) {
            // Up to the end tag: what is inside is no text of the page.
            const std::string end = "</" + std::string(name);
            size_t at = i;
            while (at < html.size()) {
                at = html.find("</", at);
                if (at == std::string_view::npos || startsWithIgnoringAsciiCase(html.substr(at), end))
                    break;
                at += 2;
            }
            // With no end tag, the rest of the markup is skipped.
            const size_t close = at == std::string_view::npos ? std::string_view::npos : html.find('>', at);
            i = close == std::string_view::npos ? html.size() : close + 1;
        }
        // A tag between words parts them, unless it sits inside a word.
        if (!isInlineTag(name))
            text.blank();
    }
    return text.take();
}

// Cuts about 80 characters from the document text, starting up to 20 characters before the first
// match, and marks the matches with <b>. The text is escaped, and if its 7-bit form with the
// leading and trailing "..." would exceed 500 bytes it is cut again with cutMarkedText and ends in
// "...".
std::string SearchPages::snippetOf(std::string_view text, const Regex& pattern)
{
    constexpr int kLead = 20;     // characters shown before the first match
    constexpr int kLength = 80;   // characters shown in all
    constexpr size_t kMost = 500; // bytes in the 7-bit form
    // Marked with two control characters first (the document text holds
    // none), so that escaping leaves the marks alone.
    const bool usable = pattern.ok() && !pattern.matchesEmpty();
    // Without a usable pattern nothing is marked and the snippet starts at the beginning.
    const std::string marked = usable ? pattern.replace(text, "\x01$1\x02") : std::string(text);
    // first is the size of the text when nothing matched.
    const size_t first = std::min(marked.find('\x01'), marked.size());
    size_t start = first == marked.size() ? 0 : first;
    // Steps back whole characters: each step also skips continuation bytes, so start never lands
    // inside a UTF-8 sequence.
    for (int n = 0; n < kLead && start > 0; ++n) {
        --start;
        while (start > 0 && isContinuationByte(marked[start]))
            --start;
    }
    // Start at a word where there is one close by.
    if (start > 0) {
        // Only a blank before the match moves the start forward, so the leading "..." is followed
        // by a whole word.
        const size_t blank = marked.find(' ', start);
        if (blank != std::string::npos && blank < first)
            start = blank + 1;
    }
    size_t end = start;
    bool open = false;
    // Mark bytes count as no character; open records whether the last mark passed is a start.
    for (int n = 0; end < marked.size() && n < kLength;) {
        if (marked[end] == '\x01' || marked[end] == '\x02') {
            open = marked[end] == '\x01';
            ++end;
            continue;
        }
        nextCodePoint(marked, end);
        ++n;
    }
    // A match that ends exactly at the cut keeps its own end mark rather than getting an added
    // one.
    if (end < marked.size() && marked[end] == '\x02') {
        open = false;
        ++end;
    }
    const bool cutEnd = end < marked.size();
    // Blanks before the cut are dropped only where "..." will follow.
    while (cutEnd && end > start && marked[end - 1] == ' ')
        --end;
    std::string part = marked.substr(start, end - start);
    // A match cut off by the length gets its end mark here.
    if (open)
        part += '\x02';
    // Only &, < and > are escaped and NULs dropped; the two control marks pass through untouched
    // and are then replaced by the tags.
    std::string body = escapeHtml(part, kEscapeAmp | kEscapeLt | kEscapeGt | kDropNul);
    body = replaceAll(replaceAll(body, "\x01", "<b>"), "\x02", "</b>");
    const std::string lead = start > 0 ? "..." : "";
    std::string tail = cutEnd ? "..." : "";
    // charRefsLength measures the body as it will be sent, so kMost bounds the 7-bit bytes; the
    // budget leaves room for the lead and the three dots of the tail.
    if (lead.size() + charRefsLength(body) + tail.size() > kMost) {
        body = cutMarkedText(body, kMost - lead.size() - 3);
        tail = "...";
    }
    return lead + body + tail;
}

std::string SearchPages::matchExpression(const std::string& sevenBitWords)
{
    return buildMatch(sevenBitWords).expression;
}

// Rewrites the typed words, already in character references, into an expression: double quotes
// become blanks, "password:" loses its colon, each run of references becomes a quoted phrase, and
// the tokens, split at blanks outside quotes, are rewritten one by one. Example: "foo -bar" gives
// "foo NOT bar"; "-foo bar" gives "bar NOT foo".
SearchPages::MatchQuery SearchPages::buildMatch(const std::string& sevenBitWords)
{
    std::string expr = replaceAll(sevenBitWords, "\"", " ");
    // Searches never reach the Password column. The engine takes a column
    // name followed by ":" at the start of any term, in any letter case, as a
    // filter; naming that column gives two plain words instead.
    static constexpr std::string_view kPassword = "password:";
    // Compared without ASCII case. Example: "PassWord:x" becomes "PassWord x".
    for (size_t i = 0; i + kPassword.size() <= expr.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < kPassword.size() && match; ++k)
            match = (expr[i + k] >= 'A' && expr[i + k] <= 'Z' ? expr[i + k] - 'A' + 'a' : expr[i + k]) == kPassword[k];
        if (match)
            expr[i + kPassword.size() - 1] = ' ';
    }
    // A run of adjacent references becomes one quoted phrase, so its characters must occur in that
    // order.
    static const Regex references("((?:&#[0-9A-Za-z]+;)+)");
    expr = references.replace(expr, "\"$1\"");
    // The engine here reads the enhanced query syntax. The documented syntax
    // is kept: a leading minus excludes a word (written "NOT word" here),
    // and AND and NOT typed as words are words, not operators.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < expr.size()) {
        while (i < expr.size() && expr[i] == ' ')
            ++i;
        if (i >= expr.size())
            break;
        size_t start = i;
        bool quoted = false;
        while (i < expr.size() && (quoted || expr[i] != ' ')) {
            if (expr[i] == '"')
                quoted = !quoted;
            ++i;
        }
        tokens.push_back(expr.substr(start, i - start));
    }
    auto isOperator = [](const std::string& t) { return t == "OR" || t == "NEAR" || t.rfind("NEAR/", 0) == 0; };
    auto findsSomething = [](const std::string& t) {
        return std::any_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    MatchQuery query;
    std::string out;
    // "NOT" cannot open an expression: excluded words written before the
    // first word to find go after all the others.
    std::vector<std::string> leading;
    for (size_t k = 0; k < tokens.size(); ++k) {
        std::string t = tokens[k];
        // A lone "-" excludes nothing and stays a token as typed.
        const bool exclude = t.size() > 1 && t[0] == '-';
        if (exclude) {
            t.erase(0, 1);
            query.hasExcluded = true;
        } else if (!isOperator(t) && findsSomething(t)) {
            query.hasWord = true;
        }
        if (t == "AND" || t == "NOT")
            t = "\"" + t + "\"";
        // An operator met while only excluded words have come is dropped, since it would open the
        // expression. Example: "-a OR b" gives "b NOT a".
        if (out.empty() && !leading.empty() && isOperator(t))
            continue; // it would open the expression
        // An excluded term that holds a parenthesis is kept where it stands, with its minus.
        if (exclude && out.empty() && t.find_first_of("()") == std::string::npos) {
            leading.push_back(std::move(t));
            continue;
        }
        if (!out.empty())
            out += ' ';
        if (exclude && !out.empty())
            out += "NOT ";
        else if (exclude)
            out += '-';
        out += t;
    }
    // When no word came at all, the first excluded word keeps its minus: "-a -b" gives "-a NOT b",
    // which findFullText refuses through hasWord and hasExcluded.
    for (const std::string& t : leading)
        out += (out.empty() ? "-" : " NOT ") + t;
    query.expression = std::move(out);
    return query;
}

// Checks in order: parentheses outside quotes that do not pair (a ")" before its "(" stops the
// count below zero), then an OR or NEAR with no word on one side, where the start, the end, an
// operator, NOT or a parenthesis next to it counts as no word; otherwise a general message.
std::string SearchPages::malformedQueryMessage(const std::string& expression)
{
    // The engine only says "malformed": look for the usual slips.
    int depth = 0;
    bool quoted = false;
    for (char c : expression) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++depth;
        else if (!quoted && c == ')' && --depth < 0)
            break;
    }
    if (depth != 0)
        return "检索词里的括号没有配对，请补全或删去多余的括号后再试。";
    std::vector<std::string> tokens;
    for (size_t i = 0; i < expression.size();) {
        // Tokens are split at single blanks, with empty ones skipped and quotes not taken into
        // account here.
        const size_t end = std::min(expression.find(' ', i), expression.size());
        if (end > i)
            tokens.push_back(expression.substr(i, end - i));
        i = end + 1;
    }
    for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string& t = tokens[k];
        const bool near = t == "NEAR" || t.rfind("NEAR/", 0) == 0;
        if (t != "OR" && !near)
            continue;
        // Tokens are never empty, so back() and [0] on a neighbour are defined.
        const bool first =
            k == 0 || tokens[k - 1] == "OR" || tokens[k - 1].rfind("NEAR", 0) == 0 || tokens[k - 1].back() == '(';
        const bool last = k + 1 == tokens.size() || tokens[k + 1] == "NOT" || tokens[k + 1] == "OR"
                          || tokens[k + 1].rfind("NEAR", 0) == 0 || tokens[k + 1][0] == ')';
        if (first || last)
            return near ? "“NEAR”要写在两个要查找的词之间，例如“资料 NEAR 检索”；它的两边都不能是排除的词。"
                        : "“OR”要写在两个要查找的词之间，例如“资料 OR 检索”；它的两边都不能是排除的词。";
    }
    return "检索词的写法有误，无法检索。请检查 OR、NEAR 和括号的用法，或者去掉这些写法再试。";
}

// Call it before a run of nodeFacts reads, so that entries from an older cabinet version are never
// reused.
void SearchPages::checkNodeFacts()
{
    const CabinetVersion now = m_cabinet.version();
    // Bounded: a cabinet that never changes still holds only so many folders.
    if (now != m_nodesAt || m_nodes.size() > 20000) {
        m_nodes.clear();
        m_nodesAt = now;
    }
}

// Reads Title, ParentId and Type once per node and version; a missing node is cached too, with
// found false, so it is not queried again. The reference returned stays valid until m_nodes is
// cleared, since inserting into an unordered_map leaves element references intact.
const SearchPages::NodeFacts& SearchPages::nodeFacts(int nodeId)
{
    auto it = m_nodes.find(nodeId);
    if (it != m_nodes.end())
        return it->second;
    NodeFacts facts;
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select Title, ParentId, Type from TTree where NodeId=?", {SqlValue(nodeId)});
    if (!q.atEnd()) {
        facts.found = true;
        facts.title = plainText(q.stringOr(0));
        facts.parentId = q.intOr(1, 0);
        facts.type = q.intOr(2, 0);
    }
    return m_nodes.emplace(nodeId, std::move(facts)).first->second;
}

std::string SearchPages::parentTitle(int parentId)
{
    // The title map first, then the cabinet, as AppState::title reads them.
    if (std::optional<std::string> mapped = m_state.mappedTitle(parentId))
        return *mapped;
    // Without a mapped title, zero, negative ids and a closed cabinet give the empty title.
    if (parentId <= 0 || !m_cabinet.isOpen())
        return std::string();
    const NodeFacts& facts = nodeFacts(parentId);
    return facts.found ? facts.title : std::string();
}

// Takes the cabinet lock itself; sendSearchPage calls folderPathKnown directly after its own
// checkNodeFacts.
std::string SearchPages::folderPath(int parentId)
{
    std::lock_guard guard(m_cabinet.lock());
    if (parentId > 0)
        checkNodeFacts();
    return folderPathKnown(parentId);
}

// 0 is the cabinet's top and gives the two labels. A positive id is followed up through its
// parents, each node above the first having to be a folder, until parent 0. Example: folder 5 "B"
// in folder 3 "A" in the top gives program label/cabinet label/A/B.
std::string SearchPages::folderPathKnown(int parentId)
{
    const std::string top = AppState::kProgramItemLabel;
    const std::string cabinet = AppState::kCabinetItemLabel;
    if (parentId == 0)
        return top + "/" + cabinet;
    if (parentId > 0) {
        // The node has a tree item when every folder above it reaches the top.
        std::vector<std::string> chain;
        std::set<int> seen;
        int current = parentId;
        // seen stops a loop in the parent links: a node met twice ends the walk and the fixed
        // items are tried.
        while (seen.insert(current).second) {
            const NodeFacts& q = nodeFacts(current);
            if (!q.found || (current != parentId && !isFolderType(q.type)))
                break;
            chain.push_back(q.title);
            const int up = q.parentId;
            if (up == 0) {
                std::string path = top + "/" + cabinet;
                for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                    path += "/" + *it;
                return path;
            }
            // A negative parent leaves the cabinet's tree, so the fixed items are tried instead.
            if (up < 0)
                break;
            current = up;
        }
    }
    // Otherwise the first fixed item after the cabinet's nodes with that value.
    const auto& items = fixedTreeItems();
    std::vector<std::string> parents;
    bool afterCabinet = false;
    for (const auto& item : items) {
        parents.resize(static_cast<size_t>(item.depth));
        if (afterCabinet && item.value == parentId) {
            std::string path;
            for (const auto& p : parents)
                path += p + "/";
            return path + item.plain;
        }
        if (item.cabinetItem)
            afterCabinet = true;
        parents.push_back(item.plain);
    }
    return std::string();
}

// "?OFFSET=" and what follows are taken off first, a negative offset becoming 0. The first of
// "TITLE:", "KEYWORD:", "FILE:" found, tried in that order, picks the mode, and the words are what
// follows it. Example: "TITLE:abc?OFFSET=20" gives Title, "abc", offset 20; "abc" alone gives
// FullText, "abc", offset 0.
std::optional<SearchRequest> SearchPages::parseSearchString(const std::string& searchString)
{
    std::string text = searchString;
    SearchRequest request;
    if (size_t at = text.find("?OFFSET="); at != std::string::npos) {
        request.offset = leadingInt(text.substr(at + 8));
        text.erase(at);
    }
    if (request.offset < 0)
        request.offset = 0;
    text = cleanSearchWords(text);
    // Nothing but blanks left is nothing to search for.
    if (trimSpaces(text).empty())
        return std::nullopt;
    request.words = text;
    if (size_t at = text.find("TITLE:"); at != std::string::npos) {
        request.mode = SearchMode::Title;
        request.words = text.substr(at + 6);
    } else if (size_t k = text.find("KEYWORD:"); k != std::string::npos) {
        request.mode = SearchMode::Keyword;
        request.words = text.substr(k + 8);
    } else if (size_t f = text.find("FILE:"); f != std::string::npos) {
        request.mode = SearchMode::Attachment;
        request.words = text.substr(f + 5);
    }
    return request;
}

// "%20" is replaced before any lone '%' is blanked; the other order would leave "20" behind.
// Example: "a%20b_c" gives "a b c".
std::string SearchPages::cleanSearchWords(const std::string& text)
{
    std::string out = replaceAll(text, "%20", " ");
    for (const char* c : {"'", "_", "%", "?"})
        out = replaceAll(out, c, " ");
    return out;
}

// Full-text words are turned into character references, the form in which bodies are stored; the
// other modes pass the words as they are.
std::string SearchPages::searchWords(const SearchRequest& request)
{
    return request.mode == SearchMode::FullText ? toCharRefs(request.words) : request.words;
}

// The parameters are always words, limit, offset. Title, keyword and attachment searches page in
// SQL. Full text always starts at 0 and asks for offset + limit candidates, because findFullText
// drops those failing its text check and skips the first offset holders itself. A limit below zero
// asks for every row through -1.
SearchStatement SearchPages::statementFor(const SearchRequest& request, int limit)
{
    const Mode mode = request.mode;
    const std::string words = searchWords(request);
    const SqlValue skip(request.offset);
    const SqlValue most(limit < 0 ? -1 : limit);
    // Full text pages over the hits that hold the words as text: the
    // candidates are read from the first on.
    const SqlValue candidates(limit < 0 ? -1 : request.offset + limit);
    SearchStatement st;
    if (mode == Mode::FullText) {
        // Schema facts once per search: each check reads the file's header.
        const CabinetSchema schema = m_cabinet.schema();
        // Where the schema has no Password column, the cabinet supplies what to select in its
        // place.
        const std::string password = schema.passwordColumn ? "TContent.Password" : m_cabinet.passwordColumn("TContent");
        // Without a full-text table the body is searched with gbk_contains on the reference form
        // of the words, and Note and Link are not read.
        if (!schema.fullText) {
            st.sql = "select TTree.ParentId, TTree.Title, TContent.Content, TContent.NodeId, TTree.CreateTime, "
                     "TTree.Count, TTree.MarkTime, TTree.Keyword, "
                     + password
                     + " from TTree, TContent where "
                       "TTree.NodeId=TContent.NodeId and TTree.Type="
                     + typeSql(NodeType::Document) + " and gbk_contains(TContent.Content, ?) limit ? offset ?";
            st.params = {SqlValue::raw(words), candidates, SqlValue(0)};
        } else {
            // Matched against the body: words without a column filter look in
            // the Content column only, never in Password. The snippet is cut
            // from the body's text, so the body is read instead of one.
            st.sql = "select TTree.ParentId, TTree.Title, TContent.Content, TContent.NodeId, TTree.CreateTime, "
                     "TTree.Count, TTree.MarkTime, TTree.Keyword, "
                     + password
                     + ", TContent.Note, TContent.Link from TContent, TTree where "
                       "TContent.Content match ? and TTree.NodeId=TContent.NodeId and TTree.Type="
                     + typeSql(NodeType::Document) + " limit ? offset ?";
            // The index reads the expression buildMatch writes, not the words as typed.
            st.params = {SqlValue::raw(matchExpression(words)), candidates, SqlValue(0)};
            st.fullTextMatch = true;
        }
    } else if (mode == Mode::Attachment) {
        st.sql =
            "select TTree.ParentId, TTree.Title, TAttachment.File, TAttachment.Size, TTree.NodeId, TTree.CreateTime, "
            "TTree.Count, TTree.MarkTime, TTree.Keyword from TAttachment, TTree where TAttachment.NodeId=TTree.NodeId "
            "and TTree.Type="
            + typeSql(NodeType::Document) + " and gbk_contains(TAttachment.File, ?) limit ? offset ?";
        st.params = {SqlValue::text(words), most, skip};
    } else {
        const char* column = mode == Mode::Title ? "Title" : "Keyword";
        st.sql = "select ParentId, Title, NodeId, CreateTime, Count, MarkTime, Keyword from TTree where Type="
                 + typeSql(NodeType::Document) + " and gbk_contains(" + column + ", ?) limit ? offset ?";
        st.params = {SqlValue::text(words), most, skip};
    }
    return st;
}

// Reads candidates in chunks of at most 32 and settles each: a candidate counts when its text
// holds the words, and of those the first request.offset are skipped and the rest kept until limit
// rows are reached. The token test serves plain expressions, the in-memory index any other indexed
// expression, and a case-blind substring test a cabinet without an index.
std::vector<SearchResult> SearchPages::findFullText(const SearchRequest& request, int limit)
{
    const std::string words = searchWords(request);
    const SearchStatement st = statementFor(request, limit);
    const bool indexed = st.fullTextMatch;
    MatchQuery match;
    std::optional<PlainQuery> plain; // words and phrases only: no index needed
    std::string textExpression;
    if (indexed) {
        match = buildMatch(words);
        // "-word" alone would be read as the word itself.
        if (!match.hasWord && match.hasExcluded)
            throw SearchQueryError(kOnlyExcludedMessage);
        plain = plainQuery(match.expression);
        // The token form of the expression, matching the token form in which TextCheck stores each
        // text.
        textExpression = tokenExpression(match.expression);
        if (!plain && !m_textCheck)
            m_textCheck = std::make_unique<TextCheck>();
    }
    // Marks go into the text as the reader sees it, never into a reference.
    const std::shared_ptr<const Regex> compiled = highlightRegex(request.words, true);
    const bool usable = compiled->ok() && !compiled->matchesEmpty();
    auto highlight = [&](const std::string& text) { return usable ? compiled->replace(text, "<b>$1</b>") : text; };
    // Without an index the typed words, their blanks collapsed as the document text's are, must
    // occur in the body.
    const std::string likeWords = collapseBlanks(request.words);

    struct Candidate
    {
        SearchResult result;
        std::array<std::string, 3> texts; // body, note, link
    };
    std::vector<Candidate> chunk;
    std::vector<SearchResult> rows;
    int skipped = 0;
    // How many more candidates the current chunk may take: the holders still missing up to offset
    // + limit, at most 32, or always 32 for no limit. Example: offset 10, limit 10, 3 skipped and
    // no rows kept gives 17.
    auto wanted = [&]() -> size_t {
        if (limit < 0)
            return 32;
        const int left = request.offset + limit - skipped - static_cast<int>(rows.size());
        return static_cast<size_t>(std::clamp(left, 0, 32));
    };
    auto settle = [&] {
        // Starts all true; every branch below overwrites each entry.
        std::vector<bool> holds(chunk.size(), true);
        if (plain) {
            for (size_t k = 0; k < chunk.size(); ++k)
                holds[k] = holdsPlain(*plain, chunk[k].texts[0]);
        } else if (indexed) {
            std::vector<std::array<std::string, 3>> texts;
            texts.reserve(chunk.size());
            for (const Candidate& c : chunk)
                texts.push_back(c.texts);
            holds = m_textCheck->holds(textExpression, texts);
        } else {
            for (size_t k = 0; k < chunk.size(); ++k)
                holds[k] = containsIgnoringAsciiCase(chunk[k].texts[0], likeWords);
        }
        // wanted() is checked for each candidate, so holders past offset + limit are left out.
        for (size_t k = 0; k < chunk.size() && wanted() > 0; ++k) {
            if (!holds[k])
                continue;
            if (skipped < request.offset) {
                ++skipped;
                continue;
            }
            SearchResult& r = chunk[k].result;
            // Locked documents get no snippet, so no part of their body goes onto the page.
            if (!r.locked)
                r.snippet = snippetOf(chunk[k].texts[0], *compiled);
            // Title and keyword are marked first, then converted to character references.
            r.title = toCharRefs(highlight(r.title));
            r.keyword = toCharRefs(highlight(r.keyword));
            rows.push_back(std::move(r));
        }
        chunk.clear();
    };
    // Reads candidates from `from` on, at most `most` (all for -1); returns
    // how many were read.
    auto pass = [&](int most, int from) {
        // Each pass reruns the statement with its own limit and offset, on a copy of the
        // parameters, so st stays as built.
        std::vector<SqlValue> params = st.params;
        params[1] = SqlValue(most);
        params[2] = SqlValue(from);
        int read = 0;
        try {
            CppSQLite3Query q = m_cabinet.db().runQuery(st.sql, params);
            // Reading stops as soon as enough holders are kept, even in the middle of the result.
            while (!q.atEnd() && wanted() > 0) {
                Candidate c;
                SearchResult& r = c.result;
                r.parentId = q.intOr(0, 0);
                r.title = q.stringOr(1);
                c.texts[0] = documentText(q.textOr(2, ""));
                r.nodeId = q.intOr(3, 0);
                r.createTime = q.stringOr(4);
                r.count = q.intOr(5, 0);
                r.markTime = q.stringOr(6);
                r.keyword = q.stringOr(7);
                // Locked means a password is stored and the app state does not list the node as
                // unlocked.
                r.locked = isPasswordProtected(q.textOr(8, "")) && !m_state.isUnlocked(r.nodeId);
                // Note and link are read only for the engine check, the one check that can look at
                // them.
                if (indexed && !plain) {
                    c.texts[1] = documentText(q.textOr(9, ""));
                    c.texts[2] = documentText(q.textOr(10, ""));
                }
                chunk.push_back(std::move(c));
                ++read;
                q.advance();
                // A full chunk is settled at once; settling can bring wanted() to zero, which ends
                // the loop.
                if (chunk.size() >= wanted())
                    settle();
            }
        } catch (const CppSQLite3Exception& e) {
            // A malformed MATCH becomes a SearchQueryError whose message points at the usual slip;
            // any other database error goes on unchanged.
            if (indexed && isMalformedMatch(e))
                throw SearchQueryError(malformedQueryMessage(match.expression));
            throw;
        }
        // Settles the last, partial chunk.
        settle();
        return read;
    };
    // Example: offset 10, limit 10: the first pass asks for 20 candidates; only if all 20 came
    // back and fewer than 20 held does a second pass read every candidate from the 21st on until
    // enough hold.
    const int first = limit < 0 ? -1 : request.offset + limit;
    // Most candidates are hits: one pass then. Otherwise on from where it ended.
    if (pass(first, 0) == first && wanted() > 0)
        pass(-1, first);
    return rows;
}

// Title, keyword and attachment searches take their rows as SQL pages them and mark the words in
// the fields searched; full text goes to findFullText.
std::vector<SearchResult> SearchPages::findResults(const SearchRequest& request, int limit)
{
    const Mode mode = request.mode;
    if (mode == Mode::FullText)
        return findFullText(request, limit);
    const std::string words = searchWords(request);
    // fullText is false here, since full text returned above, so the specials stay in the pattern.
    const std::shared_ptr<const Regex> compiled = highlightRegex(words, mode == Mode::FullText);
    // As markWith, with the pattern's verdict taken once.
    const bool usable = compiled->ok() && !compiled->matchesEmpty();
    auto highlight = [&](const std::string& text) { return usable ? compiled->replace(text, "<b>$1</b>") : text; };
    const SearchStatement st = statementFor(request, limit);
    CppSQLite3DB& db = m_cabinet.db();

    std::vector<SearchResult> rows;
    if (mode == Mode::Attachment) {
        CppSQLite3Query q = db.runQuery(st.sql, st.params);
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = q.stringOr(1);
            r.snippet = highlight(q.stringOr(2));
            char size[64];
            // Size in thousands of bytes with two decimals: 2048 gives "2.05".
            std::snprintf(size, sizeof size, "%.2f", static_cast<double>(q.int64Or(3, 0)) / 1000.0);
            r.size = size;
            r.nodeId = q.intOr(4, 0);
            r.createTime = q.stringOr(5);
            r.count = q.intOr(6, 0);
            r.markTime = q.stringOr(7);
            // Attachment rows mark the keyword as well as the file name.
            r.keyword = highlight(q.stringOr(8));
            rows.push_back(std::move(r));
            q.advance();
        }
    } else {
        CppSQLite3Query q = db.runQuery(st.sql, st.params);
        while (!q.atEnd()) {
            SearchResult r;
            r.parentId = q.intOr(0, 0);
            r.title = highlight(q.stringOr(1));
            r.nodeId = q.intOr(2, 0);
            r.createTime = q.stringOr(3);
            r.count = q.intOr(4, 0);
            r.markTime = q.stringOr(5);
            r.keyword = q.stringOr(6);
            if (mode == Mode::Keyword)
                r.keyword = highlight(r.keyword);
            rows.push_back(std::move(r));
            q.advance();
        }
    }

    return rows;
}

// The same choice as appendField, returned as text.
std::string SearchPages::safeField(const std::string& marked)
{
    return onlyMarks(marked) ? marked : sanitizeHtml(marked, kField);
}

// Parses the search string from the app state, searches for at most 10 rows, and renders the page
// straight into the responder's buffer between beginPage and endPage. A SearchQueryError replaces
// the results box with its message; any other exception leaves the function.
void SearchPages::sendSearchPage(Responder& out)
{
    const auto started = std::chrono::steady_clock::now();
    // A string with no words gives the error page and no search.
    const std::optional<SearchRequest> request = parseSearchString(m_state.searchString());
    if (!request) {
        out.sendError("404 Not Found");
        return;
    }
    const Mode mode = request->mode;
    const int offset = request->offset;
    const std::string words = searchWords(*request);
    std::vector<SearchResult> rows;
    std::string refused; // why the words cannot be searched
    try {
        rows = findResults(*request, 10);
    } catch (const SearchQueryError& e) {
        refused = e.what();
    }

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::string next;
    // Exactly 10 rows offers the next ten, with the mode's prefix and the offset moved on by 10,
    // even if no more rows follow.
    if (rows.size() == 10) {
        const char* prefix = mode == Mode::Title        ? "title:"
                             : mode == Mode::Keyword    ? "keyword:"
                             : mode == Mode::Attachment ? "file:"
                                                        : "";
        next = "<a href='morvia:search:" + std::string(prefix) + escapeWords(words)
               + "?offset=" + std::to_string(offset + 10) + "'>点击查看下10条记录</a>";
    }
    const CutTemplate& rowParts = rowTemplate(mode);
    const std::string resource = mode == Mode::FullText ? m_resourceBase + "/" : m_resourceBase;
    const std::string shownWords = escapeWords(words);
    // Folder facts are read only when there are rows to fill.
    if (!rows.empty())
        checkNodeFacts();
    // Rows often share their folder.
    struct Folder
    {
        std::string title;
        std::string path;
    };
    // Folder title and path per parent id, each escaped once.
    std::map<int, Folder> folders;
    auto renderRow = [&](SearchResult& r, std::string& text) {
        // Reads not yet written show as well.
        if (auto pending = m_cabinet.readCounts().pending(r.nodeId)) {
            // The pending reads add to the stored count, and the time they carry replaces the
            // stored mark time.
            r.count += pending->reads;
            r.markTime = pending->markTime;
        }
        // The folder path and the title map hold plain text.
        auto folder = folders.find(r.parentId);
        // Folder entries use folderPathKnown, since checkNodeFacts already ran for these rows.
        if (folder == folders.end())
            folder = folders
                         .emplace(r.parentId, Folder{escapeHtmlText(parentTitle(r.parentId)),
                                                     escapeHtmlText(folderPathKnown(r.parentId))})
                         .first;
        // Each stored fragment is closed in itself.
        rowParts.render(text, [&](int field, std::string& t) {
            switch (field) {
            case RowParentId:
                t += std::to_string(r.parentId);
                break;
            case RowParentTitle:
                appendCharRefs(t, folder->second.title);
                break;
            case RowId:
                t += std::to_string(r.nodeId);
                break;
            case RowTitle:
                appendField(t, r.title);
                break;
            case RowCreateTime:
                appendText(t, r.createTime);
                break;
            case RowMarkTime:
                appendText(t, r.markTime);
                break;
            case RowCount:
                t += std::to_string(r.count);
                break;
            case RowKeyword:
                // An empty keyword shows a fixed placeholder word.
                if (r.keyword.empty())
                    appendCharRefs(t, "无");
                else
                    appendField(t, r.keyword);
                break;
            case RowSnippet:
                appendField(t, r.snippet);
                break;
            case RowSize:
                appendText(t, r.size);
                break;
            case RowPath:
                appendCharRefs(t, folder->second.path);
                break;
            default:
                break;
            }
        });
    };
    // Rendered once, straight into the answer in its 7-bit form.
    std::string& page = out.beginPage();
    pageTemplateFor(mode).render(page, [&](int slot, std::string& text) {
        switch (slot) {
        case PageTime:
            text += std::to_string(seconds);
            break;
        case PageTotal:
            text += std::to_string(rows.size());
            break;
        case PageNext:
            appendCharRefs(text, next);
            break;
        case PageResource:
            appendCharRefs(text, resource);
            break;
        case PageWords:
            appendCharRefs(text, shownWords);
            break;
        case PageBox:
            // A refused search shows its message in place of the results; the no-results box
            // appears only when the search ran.
            if (!refused.empty()) {
                appendCharRefs(text, "<div class=\"box\"><div class=\"header\"></div><p>" + escapeHtmlText(refused)
                                         + "</p></div>");
                break;
            }
            if (rows.empty()) {
                appendCharRefs(text, "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p></div>");
                break;
            }
            text += "<table align=center style=\"width:80%;\" cellspacing=10>";
            for (auto& r : rows)
                renderRow(r, text);
            text += "</table>";
            break;
        default:
            break;
        }
    });
    out.endPage();
}

// The last path segment picks one of six orders, 0 to 5: count, creation time and last visit, each
// ascending then descending; any other number gives the error page. At most 100 documents are
// listed in that order, the lines alternating between classes line1 and line0.
void SearchPages::sendStatisticsPage(const std::string& path, Responder& out)
{
    const size_t slash = path.rfind('/');
    const int n = leadingInt(slash == std::string::npos ? path : path.substr(slash + 1));
    if (n < 0 || n > 5) {
        out.sendError("404 Not Found");
        return;
    }
    static const char* const orders[6] = {"Count",           "Count desc", "CreateTime",
                                          "CreateTime desc", "MarkTime",   "MarkTime desc"};
    // The order depends on every count: the reads kept in memory go in first.
    m_cabinet.flushReadCounts();
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select ParentId, Title, NodeId, CreateTime, Count, MarkTime from TTree where Type="
                                + typeSql(NodeType::Document) + " order by " + orders[n] + " limit 100;");
    std::string page = "<html><head><link href=\"" + resourceLink(m_resourceBase, "t0.html")
                       + "\" rel=\"stylesheet\" type=\"text/css\"></head><body>";
    page += "<div id=\"search_result\" bgcolor=\"white\"><div class=\"title\"><span>统计类型：</span>"
            + std::string(kStatisticsLabels[n]) + "</div>";
    if (q.atEnd()) {
        page += "<div class=\"box\"><div class=\"header\"></div><p>没有找到结果!</p>";
    } else {
        page +=
            "<div class=\"box\"><div class=\"header\"><span class=\"dir\">目录</span><span class=\"file\">资料</span><span "
            "class=\"opt\">操作</span><span class=\"ct\">创建时间</span><span class=\"vt\">访问次数</span><span "
            "class=\"lt\">最近访问时间</span></div>";
        const std::string up = resourceLink(m_resourceBase, "up.png");
        int line = 1;
        while (!q.atEnd()) {
            const std::string node = std::to_string(q.intOr(2, 0));
            page += "<div class=\"line" + std::to_string(line) + "\"><span class=\"dir\"><a href=/dir/"
                    + std::to_string(q.intOr(0, 0)) + "><img alt=所在目录 src=" + up + " border=0></a></span>";
            // Titles are sanitized to inline markup; the times are escaped as text.
            page += "<span class=\"file\"><a href=MORVIA:app:" + node + ">" + sanitizeHtml(q.stringOr(1), kField)
                    + "</a></span>";
            page += "<span class=\"opt\"><a href=MORVIA:pro:" + node
                    + ">属性</a>&nbsp;|&nbsp;<a href=MORVIA:del:" + node + ">删除</a></span><span class=\"ct\">"
                    + escapeHtmlText(q.stringOr(3)) + "</span><span class=\"vt\">" + std::to_string(q.intOr(4, 0))
                    + "</span><span class=\"lt\">" + escapeHtmlText(q.stringOr(5)) + "</span></div>";
            line = 1 - line;
            q.advance();
        }
    }
    page += "</div></div>";
    out.sendPage(page);
}

} // namespace morvia
