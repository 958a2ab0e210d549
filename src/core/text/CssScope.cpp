#include "core/text/CssScope.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace morvia {
namespace {

// CSS Syntax Level 3, section 4 (tokenization).
enum class Tok {
    Ident,
    Function,
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,
    Whitespace,
    Comment,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    OpenSquare,
    CloseSquare,
    OpenParen,
    CloseParen,
    OpenCurly,
    CloseCurly,
};

struct Token
{
    Tok type;
    size_t begin; // bytes in the text
    size_t end;
    // The decoded name of an ident, function, at-keyword or hash; the
    // contents of a string or URL; a delimiter's character.
    std::string value;
    // For a block or function: the index of the token that closes it, or the
    // token count when the end of the text closes it.
    size_t match = 0;
};

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}
bool isHex(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isNewline(int c)
{
    return c == '\n' || c == '\r' || c == '\f';
}
bool isSpace(int c)
{
    return isNewline(c) || c == ' ' || c == '\t';
}
bool isIdentStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isIdentChar(int c)
{
    return isIdentStart(c) || isDigit(c) || c == '-';
}
bool isNonPrintable(int c)
{
    return (c >= 0 && c <= 8) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

class Tokenizer
{
public:
    explicit Tokenizer(std::string_view s)
        : m_s(s)
    {
    }

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        while (m_pos < m_s.size()) {
            const size_t begin = m_pos;
            Token t{Tok::Delim, begin, begin, {}};
            next(t);
            t.end = m_pos;
            tokens.push_back(std::move(t));
        }
        matchBlocks(tokens);
        return tokens;
    }

private:
    int at(size_t i) const { return i < m_s.size() ? static_cast<unsigned char>(m_s[i]) : -1; }
    // A backslash at i that starts an escape (one at the very end does too).
    bool validEscape(size_t i) const { return at(i) == '\\' && !isNewline(at(i + 1)); }
    bool startsIdent(size_t i) const
    {
        const int c = at(i);
        if (c == '-')
            return isIdentStart(at(i + 1)) || at(i + 1) == '-' || validEscape(i + 1);
        if (c == '\\')
            return validEscape(i);
        return c >= 0 && isIdentStart(c);
    }
    bool startsNumber(size_t i) const
    {
        int c = at(i);
        if (c == '+' || c == '-')
            c = at(++i);
        if (c == '.')
            return isDigit(at(i + 1));
        return isDigit(c);
    }

    void next(Token& t)
    {
        const int c = at(m_pos);
        if (c == '/' && at(m_pos + 1) == '*') {
            const size_t end = m_s.find("*/", m_pos + 2);
            m_pos = end == std::string_view::npos ? m_s.size() : end + 2;
            t.type = Tok::Comment;
            return;
        }
        if (isSpace(c)) {
            while (isSpace(at(m_pos)))
                ++m_pos;
            t.type = Tok::Whitespace;
            return;
        }
        switch (c) {
        case '"':
        case '\'':
            string(t);
            return;
        case '#':
            if (isIdentChar(at(m_pos + 1)) || validEscape(m_pos + 1)) {
                ++m_pos;
                t.type = Tok::Hash;
                t.value = name();
                return;
            }
            break;
        case '(':
            return single(t, Tok::OpenParen);
        case ')':
            return single(t, Tok::CloseParen);
        case '[':
            return single(t, Tok::OpenSquare);
        case ']':
            return single(t, Tok::CloseSquare);
        case '{':
            return single(t, Tok::OpenCurly);
        case '}':
            return single(t, Tok::CloseCurly);
        case ',':
            return single(t, Tok::Comma);
        case ':':
            return single(t, Tok::Colon);
        case ';':
            return single(t, Tok::Semicolon);
        case '+':
        case '.':
            if (startsNumber(m_pos))
                return numeric(t);
            break;
        case '-':
            if (startsNumber(m_pos))
                return numeric(t);
            if (m_s.substr(m_pos, 3) == "-->") {
                m_pos += 3;
                t.type = Tok::Cdc;
                return;
            }
            if (startsIdent(m_pos))
                return identLike(t);
            break;
        case '<':
            if (m_s.substr(m_pos + 1, 3) == "!--") {
                m_pos += 4;
                t.type = Tok::Cdo;
                return;
            }
            break;
        case '@':
            if (startsIdent(m_pos + 1)) {
                ++m_pos;
                t.type = Tok::AtKeyword;
                t.value = name();
                return;
            }
            break;
        case '\\':
            if (validEscape(m_pos))
                return identLike(t);
            break;
        default:
            if (isDigit(c))
                return numeric(t);
            if (isIdentStart(c))
                return identLike(t);
            break;
        }
        t.type = Tok::Delim;
        t.value.assign(1, m_s[m_pos]);
        ++m_pos;
    }

    void single(Token& t, Tok type)
    {
        t.type = type;
        ++m_pos;
    }

    // After the backslash.
    void escape(std::string& out)
    {
        const int c = at(m_pos);
        if (c < 0) {
            appendUtf8(out, 0xFFFD);
            return;
        }
        if (isHex(c)) {
            char32_t value = 0;
            for (int n = 0; n < 6 && isHex(at(m_pos)); ++n, ++m_pos) {
                const int h = at(m_pos);
                value = value * 16 + static_cast<char32_t>(isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if (at(m_pos) == '\r' && at(m_pos + 1) == '\n')
                m_pos += 2;
            else if (isSpace(at(m_pos)))
                ++m_pos;
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                value = 0xFFFD;
            appendUtf8(out, value);
            return;
        }
        // Any other character stands for itself (all of its UTF-8 bytes).
        size_t length = 1;
        while (at(m_pos + length) >= 0x80 && at(m_pos + length) < 0xC0)
            ++length;
        out.append(m_s.substr(m_pos, c >= 0x80 ? length : 1));
        m_pos += c >= 0x80 ? length : 1;
    }

    std::string name()
    {
        std::string out;
        for (;;) {
            const int c = at(m_pos);
            if (c >= 0 && isIdentChar(c)) {
                out.push_back(static_cast<char>(c));
                ++m_pos;
            } else if (validEscape(m_pos)) {
                ++m_pos;
                escape(out);
            } else {
                return out;
            }
        }
    }

    void numeric(Token& t)
    {
        if (at(m_pos) == '+' || at(m_pos) == '-')
            ++m_pos;
        while (isDigit(at(m_pos)))
            ++m_pos;
        if (at(m_pos) == '.' && isDigit(at(m_pos + 1))) {
            ++m_pos;
            while (isDigit(at(m_pos)))
                ++m_pos;
        }
        if ((at(m_pos) == 'e' || at(m_pos) == 'E')
            && (isDigit(at(m_pos + 1)) || ((at(m_pos + 1) == '+' || at(m_pos + 1) == '-') && isDigit(at(m_pos + 2))))) {
            m_pos += 2;
            while (isDigit(at(m_pos)))
                ++m_pos;
        }
        if (startsIdent(m_pos)) {
            t.type = Tok::Dimension;
            t.value = name();
        } else if (at(m_pos) == '%') {
            ++m_pos;
            t.type = Tok::Percentage;
        } else {
            t.type = Tok::Number;
        }
    }

    void identLike(Token& t)
    {
        t.value = name();
        if (at(m_pos) != '(') {
            t.type = Tok::Ident;
            return;
        }
        ++m_pos;
        if (equalsIgnoringAsciiCase(t.value, "url")) {
            while (isSpace(at(m_pos)) && isSpace(at(m_pos + 1)))
                ++m_pos;
            const int c = at(m_pos);
            const int d = at(m_pos + 1);
            if (c == '"' || c == '\'' || (isSpace(c) && (d == '"' || d == '\''))) {
                t.type = Tok::Function;
                return;
            }
            url(t);
            return;
        }
        t.type = Tok::Function;
    }

    void url(Token& t)
    {
        t.type = Tok::Url;
        t.value.clear();
        while (isSpace(at(m_pos)))
            ++m_pos;
        for (;;) {
            const int c = at(m_pos);
            if (c < 0)
                return;
            if (c == ')') {
                ++m_pos;
                return;
            }
            if (isSpace(c)) {
                while (isSpace(at(m_pos)))
                    ++m_pos;
                if (at(m_pos) < 0)
                    return;
                if (at(m_pos) == ')') {
                    ++m_pos;
                    return;
                }
                return badUrl(t);
            }
            if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c))
                return badUrl(t);
            if (c == '\\') {
                if (!validEscape(m_pos))
                    return badUrl(t);
                ++m_pos;
                escape(t.value);
                continue;
            }
            t.value.push_back(static_cast<char>(c));
            ++m_pos;
        }
    }

    void badUrl(Token& t)
    {
        t.type = Tok::BadUrl;
        for (;;) {
            const int c = at(m_pos);
            if (c < 0)
                return;
            if (c == ')') {
                ++m_pos;
                return;
            }
            if (validEscape(m_pos)) {
                ++m_pos;
                std::string ignored;
                escape(ignored);
            } else {
                ++m_pos;
            }
        }
    }

    void string(Token& t)
    {
        const int quote = at(m_pos++);
        t.type = Tok::String;
        for (;;) {
            const int c = at(m_pos);
            if (c < 0)
                return;
            if (c == quote) {
                ++m_pos;
                return;
            }
            if (isNewline(c)) {
                t.type = Tok::BadString;
                return;
            }
            if (c == '\\') {
                ++m_pos;
                if (at(m_pos) < 0)
                    continue;
                if (isNewline(at(m_pos))) {
                    m_pos += at(m_pos) == '\r' && at(m_pos + 1) == '\n' ? 2 : 1;
                    continue;
                }
                escape(t.value);
                continue;
            }
            t.value.push_back(static_cast<char>(c));
            ++m_pos;
        }
    }

    // A block ends at the closer of its own kind; any other closer inside it
    // is an ordinary token (CSS Syntax, "consume a simple block").
    static void matchBlocks(std::vector<Token>& tokens)
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < tokens.size(); ++i) {
            Tok closer;
            switch (tokens[i].type) {
            case Tok::Function:
            case Tok::OpenParen:
            case Tok::OpenSquare:
            case Tok::OpenCurly:
                open.push_back(i);
                continue;
            case Tok::CloseParen:
            case Tok::CloseSquare:
            case Tok::CloseCurly:
                closer = tokens[i].type;
                break;
            default:
                continue;
            }
            if (open.empty())
                continue;
            const Tok opener = tokens[open.back()].type;
            const Tok expected = opener == Tok::OpenSquare  ? Tok::CloseSquare
                                 : opener == Tok::OpenCurly ? Tok::CloseCurly
                                                            : Tok::CloseParen;
            if (closer == expected) {
                tokens[open.back()].match = i;
                open.pop_back();
            }
        }
        for (size_t i : open)
            tokens[i].match = tokens.size();
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

bool isOpener(Tok t)
{
    return t == Tok::Function || t == Tok::OpenParen || t == Tok::OpenSquare || t == Tok::OpenCurly;
}

bool isBlank(Tok t)
{
    return t == Tok::Whitespace || t == Tok::Comment;
}

bool isDelim(const Token& t, char c)
{
    return t.type == Tok::Delim && t.value.size() == 1 && t.value[0] == c;
}

bool startsWithText(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Functions whose strings are URLs that the browser loads.
bool loadsUrl(std::string_view lowerName)
{
    static constexpr std::string_view names[] = {
        "url", "src", "image", "image-set", "-webkit-image-set", "cross-fade", "-webkit-cross-fade"};
    return std::find(std::begin(names), std::end(names), lowerName) != std::end(names);
}

// Properties that read "url(#id)" as an element of the page; anywhere else
// it is the page's own address, loaded again as a picture.
bool takesLocalReference(std::string_view property)
{
    static constexpr std::string_view names[] = {
        "fill",   "stroke",         "clip-path", "-webkit-clip-path", "mask",       "-webkit-mask",
        "filter", "-webkit-filter", "marker",    "marker-start",      "marker-mid", "marker-end",
    };
    return std::find(std::begin(names), std::end(names), property) != std::end(names);
}

// The rest of a picture address: nothing that the URL parser would take for
// a step up out of the pictures' folder, or a break in the address.
bool plainPicturePath(std::string_view rest)
{
    if (rest.find("..") != std::string_view::npos)
        return false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c <= 0x20 || c == 0x7F || c == '\\')
            return false;
        if (c == '%' && i + 2 < rest.size() && rest[i + 1] == '2' && (rest[i + 2] | 0x20) == 'e')
            return false;
    }
    return true;
}

// A picture of this cabinet or of the program, a data URL, or (for the
// properties that take one) a reference to an element of the body.
bool urlAllowed(std::string_view value, std::string_view property)
{
    // As the URL parser reads it (WHATWG URL): C0 controls and spaces trimmed
    // at both ends, tabs and line breaks removed everywhere.
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && static_cast<unsigned char>(value[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) <= 0x20)
        --end;
    std::string url;
    for (size_t i = begin; i < end; ++i)
        if (value[i] != '\t' && value[i] != '\n' && value[i] != '\r')
            url.push_back(value[i]);
    if (url.empty())
        return false;
    if (url[0] == '#')
        return takesLocalReference(property);
    if (startsWithIgnoringAsciiCase(url, "data:"))
        return true;
    // Built-in pictures: the pages turn these into the program's resources.
    if (startsWithText(url, "sysimage/") || startsWithText(url, "sysimage_"))
        return plainPicturePath(std::string_view(url).substr(9));
    if (startsWithIgnoringAsciiCase(url, "/img/"))
        return plainPicturePath(std::string_view(url).substr(5));
    for (std::string_view host : {std::string_view("http://127.0.0.1:"), std::string_view("http://localhost:")}) {
        if (!startsWithIgnoringAsciiCase(url, host))
            continue;
        size_t i = host.size();
        const size_t digits = i;
        while (i < url.size() && i - digits < 6 && isDigit(static_cast<unsigned char>(url[i])))
            ++i;
        if (i == digits || i - digits > 5)
            return false;
        const std::string_view path = std::string_view(url).substr(i);
        return startsWithIgnoringAsciiCase(path, "/img/") && plainPicturePath(path.substr(5));
    }
    return false;
}

// Rule lists, what their rules hold, and what becomes of them.
enum class At { Drop, Statement, Rules, Keyframes, Declarations };

At atRuleKind(std::string_view lowerName, bool scoped, bool hasBlock)
{
    if (!hasBlock) {
        // "@layer a, b;" only orders layers; "@charset" only names what the
        // text already is. "@import" loads, "@namespace" changes what every
        // selector means.
        if (lowerName == "layer")
            return At::Statement;
        return lowerName == "charset" && !scoped ? At::Statement : At::Drop;
    }
    static constexpr std::string_view groups[] = {"media", "supports", "container", "layer", "starting-style"};
    if (std::find(std::begin(groups), std::end(groups), lowerName) != std::end(groups))
        return At::Rules;
    if (lowerName == "keyframes" || lowerName == "-webkit-keyframes")
        return At::Keyframes;
    if (scoped) {
        // Everything else defines names for the whole page (fonts, counter
        // styles, custom properties) or styles outside the body (@page,
        // @scope).
        return At::Drop;
    }
    static constexpr std::string_view described[] = {
        "font-face", "page", "property", "counter-style", "font-palette-values", "view-transition", "position-try"};
    if (std::find(std::begin(described), std::end(described), lowerName) != std::end(described))
        return At::Declarations;
    if (lowerName == "scope")
        return At::Rules;
    return At::Drop;
}

class SheetWriter
{
public:
    SheetWriter(std::string_view text, std::string_view containerId, bool unscope = false)
        : m_s(text)
        , m_tokens(Tokenizer(text).run())
        , m_id(containerId)
        , m_unscope(unscope)
    {
    }

    std::string sheet()
    {
        std::string out;
        out.reserve(m_s.size() + 64);
        rules(0, m_tokens.size(), true, false, out);
        return out;
    }

    std::string declarationList()
    {
        std::string out;
        out.reserve(m_s.size());
        declarations(0, m_tokens.size(), out);
        return out;
    }

private:
    // Index after the component value that starts at i.
    size_t after(size_t i) const
    {
        const Token& t = m_tokens[i];
        if (!isOpener(t.type))
            return i + 1;
        return t.match >= m_tokens.size() ? m_tokens.size() : t.match + 1;
    }
    // The index of a block's closer, or where the block's contents end when
    // the end of the text closes it.
    size_t contentsEnd(size_t open, size_t limit) const { return std::min(m_tokens[open].match, limit); }
    std::string_view bytes(size_t from, size_t to) const
    {
        if (from >= to)
            return std::string_view();
        return m_s.substr(m_tokens[from].begin, m_tokens[to - 1].end - m_tokens[from].begin);
    }
    void appendCloser(size_t open, size_t limit, std::string& out) const
    {
        if (m_tokens[open].match < limit)
            out.append(bytes(m_tokens[open].match, m_tokens[open].match + 1));
    }
    size_t skipBlanks(size_t i, size_t to) const
    {
        while (i < to && isBlank(m_tokens[i].type))
            ++i;
        return i;
    }

    // CSS Syntax, "consume a list of rules". Rules are kept with their bytes,
    // changed, or left out whole.
    void rules(size_t from, size_t to, bool top, bool keyframes, std::string& out, int depth = 0)
    {
        size_t i = from;
        while (i < to) {
            const Token& t = m_tokens[i];
            if (isBlank(t.type) || (top && (t.type == Tok::Cdo || t.type == Tok::Cdc))) {
                out.append(bytes(i, i + 1));
                ++i;
                continue;
            }
            size_t j = i + (t.type == Tok::AtKeyword ? 1 : 0);
            while (j < to && m_tokens[j].type != Tok::OpenCurly
                   && !(t.type == Tok::AtKeyword && m_tokens[j].type == Tok::Semicolon))
                j = after(j);
            if (t.type == Tok::AtKeyword) {
                const bool block = j < to && m_tokens[j].type == Tok::OpenCurly;
                const size_t end = block ? std::min(after(j), to) : std::min(j + 1, to);
                if (!keyframes)
                    atRule(i, block ? j : end, end, block, out, depth);
                i = end;
                continue;
            }
            if (j >= to)
                return; // a prelude without its block: the browser drops it too
            const size_t end = std::min(after(j), to);
            styleRule(i, j, to, keyframes, out);
            i = end;
        }
    }

    void atRule(size_t at, size_t open, size_t end, bool block, std::string& out, int depth)
    {
        const std::string name = lowerAscii(m_tokens[at].value);
        const At kind = atRuleKind(name, !m_id.empty() && !m_unscope, block);
        // Group rules nest without end in hostile text; deeper than any page
        // needs, they go rather than the stack.
        if (kind == At::Drop || (kind != At::Statement && depth >= kMaxGroupDepth))
            return;
        if (kind == At::Statement) {
            out.append(bytes(at, end));
            return;
        }
        // The prelude only selects (media queries, conditions, layer names).
        out.append(bytes(at, open + 1));
        const size_t inner = contentsEnd(open, end);
        if (kind == At::Declarations)
            declarations(open + 1, inner, out);
        else
            rules(open + 1, inner, false, kind == At::Keyframes, out, depth + 1);
        appendCloser(open, end, out);
    }

    void styleRule(size_t from, size_t open, size_t limit, bool keyframe, std::string& out)
    {
        if (m_id.empty() || keyframe) {
            out.append(bytes(from, open));
        } else if (m_unscope) {
            unscopedSelectors(from, open, out);
        } else {
            std::string selectors;
            if (!scopedSelectors(from, open, selectors))
                return;
            out.append(selectors);
        }
        out.append(bytes(open, open + 1));
        declarations(open + 1, contentsEnd(open, limit), out);
        appendCloser(open, limit, out);
    }

    // CSS Syntax, "consume a list of declarations": items end at ";". An item
    // is kept with its bytes or left out whole, its ";" with it.
    void declarations(size_t from, size_t to, std::string& out)
    {
        size_t i = from;
        while (i < to) {
            size_t j = i;
            while (j < to && m_tokens[j].type != Tok::Semicolon)
                j = after(j);
            const size_t end = std::min(j + 1, to);
            if (declarationAllowed(i, std::min(j, to)))
                out.append(bytes(i, end));
            i = end;
        }
    }

    bool declarationAllowed(size_t from, size_t to) const
    {
        std::vector<size_t> significant;
        for (size_t i = from; i < to; i = after(i)) {
            if (m_tokens[i].type == Tok::OpenCurly || m_tokens[i].type == Tok::AtKeyword)
                return false; // a nested rule: its declarations would go unchecked
            if (!isBlank(m_tokens[i].type))
                significant.push_back(i);
        }
        if (significant.empty())
            return true;
        // An item that is no declaration is ignored by the browser; it is
        // kept only when it could not load anything either way.
        if (significant.size() < 2 || m_tokens[significant[0]].type != Tok::Ident
            || m_tokens[significant[1]].type != Tok::Colon)
            return valueAllowed(from, to, std::string_view());
        const std::string property = lowerAscii(m_tokens[significant[0]].value);
        if (!valueAllowed(significant[1] + 1, to, property))
            return false;
        if (property == "position")
            return positionAllowed(std::vector<size_t>(significant.begin() + 2, significant.end()));
        return true;
    }

    // Every URL in the value, at any depth, is judged.
    bool valueAllowed(size_t from, size_t to, std::string_view property) const
    {
        struct Open
        {
            std::string name; // lower case; empty for a plain block
            size_t end;
        };
        std::vector<Open> open;
        size_t loaders = 0; // functions that load among the open ones
        for (size_t i = from; i < to; ++i) {
            while (!open.empty() && i >= open.back().end) {
                if (loadsUrl(open.back().name))
                    --loaders;
                open.pop_back();
            }
            const Token& t = m_tokens[i];
            switch (t.type) {
            case Tok::Url:
                if (!urlAllowed(t.value, property))
                    return false;
                break;
            case Tok::BadUrl:
            case Tok::BadString:
                return false;
            case Tok::String:
                // Within a function that loads, a string is an address unless
                // another function (type(), format()) holds it.
                if (loaders && (open.back().name.empty() || loadsUrl(open.back().name))
                    && !urlAllowed(t.value, property))
                    return false;
                break;
            case Tok::Function: {
                std::string name = lowerAscii(t.value);
                // A substituted value is not known here: inside a function
                // that loads, it could be any address.
                if (loaders && (name == "var" || name == "env" || name == "attr"))
                    return false;
                if (loadsUrl(name))
                    ++loaders;
                open.push_back({std::move(name), t.match});
                break;
            }
            case Tok::OpenParen:
            case Tok::OpenSquare:
            case Tok::OpenCurly:
                open.push_back({std::string(), t.match});
                break;
            default:
                break;
            }
        }
        return true;
    }

    // Fixed and sticky boxes stand over the page around the body, whatever
    // their selector; a value that is not a plain keyword might be one.
    bool positionAllowed(std::vector<size_t> value) const
    {
        if (value.size() >= 2 && isDelim(m_tokens[value[value.size() - 2]], '!')
            && m_tokens[value.back()].type == Tok::Ident
            && equalsIgnoringAsciiCase(m_tokens[value.back()].value, "important"))
            value.resize(value.size() - 2);
        if (value.size() != 1 || m_tokens[value[0]].type != Tok::Ident)
            return false;
        static constexpr std::string_view allowed[] = {"static",  "relative", "absolute", "inherit",
                                                       "initial", "unset",    "revert",   "revert-layer"};
        const std::string keyword = lowerAscii(m_tokens[value[0]].value);
        return std::find(std::begin(allowed), std::end(allowed), keyword) != std::end(allowed);
    }

    // Tokens of a compound that stands for the top of the body: html, body,
    // :root, or the container itself (text scoped before). 0 for any other.
    size_t rootCompound(size_t i, size_t to) const
    {
        size_t length = 0;
        const Token& t = m_tokens[i];
        if (t.type == Tok::Ident
            && (equalsIgnoringAsciiCase(t.value, "html") || equalsIgnoringAsciiCase(t.value, "body")))
            length = 1;
        else if (t.type == Tok::Hash && t.value == m_id)
            length = 1;
        else if (t.type == Tok::Colon && i + 1 < to && m_tokens[i + 1].type == Tok::Ident
                 && equalsIgnoringAsciiCase(m_tokens[i + 1].value, "root"))
            length = 2;
        if (!length || i + length >= to)
            return length;
        // Only a whole compound: "body.x" or "body:hover" is not the body.
        const Token& next = m_tokens[i + length];
        if (next.type == Tok::Whitespace || isDelim(next, '>') || isDelim(next, '+') || isDelim(next, '~'))
            return length;
        return 0;
    }

    static bool selectorToken(Tok t)
    {
        switch (t) {
        case Tok::Ident:
        case Tok::Function:
        case Tok::Hash:
        case Tok::String:
        case Tok::Delim:
        case Tok::Number:
        case Tok::Percentage:
        case Tok::Dimension:
        case Tok::Whitespace:
        case Tok::Comment:
        case Tok::Colon:
        case Tok::Comma:
        case Tok::OpenSquare:
        case Tok::CloseSquare:
        case Tok::OpenParen:
        case Tok::CloseParen:
            return true;
        default:
            return false;
        }
    }

    bool startsWithCombinator(size_t i, size_t to) const
    {
        const Token& t = m_tokens[i];
        return isDelim(t, '>') || isDelim(t, '+') || isDelim(t, '~')
               || (isDelim(t, '|') && i + 1 < to && isDelim(m_tokens[i + 1], '|'));
    }

    // Every selector of the list put under the container: its subject is then
    // the container or an element inside it, whatever follows. A list the
    // browser would refuse is refused whole, as the browser refuses it.
    bool scopedSelectors(size_t from, size_t to, std::string& out) const
    {
        for (size_t i = from; i < to; ++i)
            if (!selectorToken(m_tokens[i].type))
                return false;
        const std::string container = "#" + std::string(m_id);
        size_t part = from;
        while (part <= to) {
            size_t comma = part;
            while (comma < to && m_tokens[comma].type != Tok::Comma)
                comma = after(comma);
            size_t a = skipBlanks(part, comma);
            size_t b = comma;
            while (b > a && isBlank(m_tokens[b - 1].type))
                --b;
            if (a >= b)
                return false;
            bool popped = false;
            bool child = false;
            for (size_t length; (length = rootCompound(a, b)) != 0;) {
                size_t next = skipBlanks(a + length, b);
                popped = true;
                child = false;
                if (next < b && isDelim(m_tokens[next], '>')) {
                    child = true;
                    next = skipBlanks(next + 1, b);
                }
                a = next;
                if (a >= b)
                    break;
            }
            if (!out.empty())
                out.append(", ");
            out.append(container);
            if (a < b) {
                if (startsWithCombinator(a, b))
                    return false; // "~ a" or "body + a": outside the container
                out.append(popped && child ? " > " : " ");
                out.append(bytes(a, b));
            } else if (child) {
                return false; // "body >" alone
            }
            part = comma + 1;
            if (comma >= to)
                break;
        }
        return true;
    }

    // Selectors that start with the container lose it again: "#id" alone or
    // before ">" becomes "body", before any other step it goes. Others are
    // kept as written.
    void unscopedSelectors(size_t from, size_t to, std::string& out) const
    {
        std::string selectors;
        bool changed = false;
        for (size_t part = from; part <= to;) {
            size_t comma = part;
            while (comma < to && m_tokens[comma].type != Tok::Comma)
                comma = after(comma);
            const size_t a = skipBlanks(part, comma);
            size_t b = comma;
            while (b > a && isBlank(m_tokens[b - 1].type))
                --b;
            if (!selectors.empty())
                selectors.append(", ");
            if (a < b && m_tokens[a].type == Tok::Hash && m_tokens[a].value == m_id
                && (a + 1 == b || m_tokens[a + 1].type == Tok::Whitespace || isDelim(m_tokens[a + 1], '>'))) {
                changed = true;
                const size_t next = skipBlanks(a + 1, b);
                if (next >= b || isDelim(m_tokens[next], '>'))
                    selectors.append(next >= b ? "body" : "body ");
                selectors.append(bytes(next, b));
            } else {
                selectors.append(bytes(a, b));
            }
            if (comma >= to)
                break;
            part = comma + 1;
        }
        out.append(changed ? std::string_view(selectors) : bytes(from, to));
    }

    static constexpr int kMaxGroupDepth = 32;

    std::string_view m_s;
    std::vector<Token> m_tokens;
    std::string_view m_id;
    bool m_unscope;
};

} // namespace

bool validContainerId(std::string_view id)
{
    if (id.empty() || !((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z')))
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(static_cast<unsigned char>(c)) || c == '-'
               || c == '_';
    });
}

std::string cleanStyleSheet(std::string_view css, std::string_view containerId)
{
    if (!containerId.empty() && !validContainerId(containerId))
        throw std::invalid_argument("not a container id: " + std::string(containerId));
    return SheetWriter(css, containerId).sheet();
}

std::string unscopedStyleSheet(std::string_view css, std::string_view containerId)
{
    if (!validContainerId(containerId))
        throw std::invalid_argument("not a container id: " + std::string(containerId));
    return SheetWriter(css, containerId, true).sheet();
}

std::string cleanStyleDeclarations(std::string_view declarations)
{
    return SheetWriter(declarations, std::string_view()).declarationList();
}

bool styleDeclarationsClean(std::string_view declarations)
{
    // Nothing can be dropped from a value without a function, URL, escape,
    // quote, block or at-keyword, or a "position" spelled out.
    if (declarations.find_first_of("(\\\"'{@") == std::string_view::npos
        && lowerAscii(declarations).find("position") == std::string::npos)
        return true;
    return cleanStyleDeclarations(declarations) == declarations;
}

} // namespace morvia
