#include "core/text/HtmlSanitizer.h"
#include "core/text/CssScope.h"
#include "core/text/Escape.h"

#include "core/text/Encoding.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace morvia {
namespace {

// The fragment is parsed behind this text, so that the parser is where a
// fragment of our pages is: a document without DOCTYPE (quirks mode, as our
// pages are), in the body, inside a block, after content (a <frameset> is then
// ignored, as it is there).
constexpr std::string_view kContext = "<body><br><div>";

// A pass whose changes may have moved where elements end (an end tag that
// closed something was removed, elements were closed at the end) is checked
// by another pass over its own output, until nothing changes.
constexpr int kMaxRounds = 4;

enum class Fate { Keep, Unwrap, Drop };

enum class UrlKind {
    None,
    Link,     // <a href>: may carry a private link
    AreaLink, // <area href>
    Image,    // <img src>, <svg:image href>: may be a picture data URL
    Resource, // background, cite
    Fragment, // usemap, <svg:use href>: "#name" within the page only
};

enum class Special { None, IdOrName, Target };

struct AttributeRule
{
    bool allowed = false;
    UrlKind url = UrlKind::None;
    Special special = Special::None;
};

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// HTML elements by what happens to them. Kept elements are presentation only;
// dropped ones go with everything inside them (script, raw text whose bytes
// the browser reads differently, frames, plug-ins, document-level elements);
// everything else loses its tags and keeps its content.
Fate htmlFate(GumboTag tag)
{
    // clang-format off
    switch (tag) {
    case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_ACRONYM: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_AREA:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_B: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO:
    case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BR: case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_CITE: case GUMBO_TAG_CODE: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD: case GUMBO_TAG_DEL: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DFN: case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_EM: case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FONT: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR: case GUMBO_TAG_I:
    case GUMBO_TAG_IMG: case GUMBO_TAG_INS: case GUMBO_TAG_KBD: case GUMBO_TAG_LEGEND: case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING: case GUMBO_TAG_MAIN: case GUMBO_TAG_MAP: case GUMBO_TAG_MARK: case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV: case GUMBO_TAG_NOBR: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
    case GUMBO_TAG_Q: case GUMBO_TAG_RB: case GUMBO_TAG_RP: case GUMBO_TAG_RT: case GUMBO_TAG_RTC:
    case GUMBO_TAG_RUBY: case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SECTION: case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN: case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_STYLE: case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUMMARY: case GUMBO_TAG_SUP: case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD: case GUMBO_TAG_TIME: case GUMBO_TAG_TR:
    case GUMBO_TAG_TT: case GUMBO_TAG_U: case GUMBO_TAG_UL: case GUMBO_TAG_VAR: case GUMBO_TAG_WBR:
        return Fate::Keep;
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_FRAME: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_META: case GUMBO_TAG_LINK:
    case GUMBO_TAG_HEAD: case GUMBO_TAG_MATH: case GUMBO_TAG_SELECT: case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_ISINDEX:
        return Fate::Drop;
    default:
        return Fate::Unwrap;
    }
    // clang-format on
}

// Phrasing elements: none of them closes an element it did not open.
bool isInline(GumboTag tag)
{
    // clang-format off
    switch (tag) {
    case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_ACRONYM: case GUMBO_TAG_B: case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO: case GUMBO_TAG_BIG: case GUMBO_TAG_BR: case GUMBO_TAG_CITE: case GUMBO_TAG_CODE:
    case GUMBO_TAG_DEL: case GUMBO_TAG_DFN: case GUMBO_TAG_EM: case GUMBO_TAG_FONT: case GUMBO_TAG_I:
    case GUMBO_TAG_IMG: case GUMBO_TAG_INS: case GUMBO_TAG_KBD: case GUMBO_TAG_MARK: case GUMBO_TAG_NOBR:
    case GUMBO_TAG_Q: case GUMBO_TAG_RB: case GUMBO_TAG_RP: case GUMBO_TAG_RT: case GUMBO_TAG_RTC:
    case GUMBO_TAG_RUBY: case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TIME:
    case GUMBO_TAG_TT: case GUMBO_TAG_U: case GUMBO_TAG_VAR: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
    // clang-format on
}

// The elements the browser keeps in its list of active formatting elements.
bool isFormatting(GumboTag tag)
{
    // clang-format off
    switch (tag) {
    case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S: case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT: case GUMBO_TAG_U:
        return true;
    default:
        return false;
    }
    // clang-format on
}

// Kept elements that put a marker in that list: leaving one clears the list
// back to it.
bool isMarker(GumboTag tag)
{
    return tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || tag == GUMBO_TAG_CAPTION;
}

// SVG kept as a static picture: shapes, text, paint servers and filters.
// Script, style, animation, links, foreign objects and anything unknown go
// with their content.
bool svgElementAllowed(std::string_view lowerName)
{
    // clang-format off
    static constexpr std::string_view names[] = {
        "circle", "clippath", "defs", "ellipse", "feblend", "fecolormatrix", "fecomponenttransfer",
        "fecomposite", "feconvolvematrix", "fediffuselighting", "fedisplacementmap", "fedistantlight",
        "fedropshadow", "feflood", "fefunca", "fefuncb", "fefuncg", "fefuncr", "fegaussianblur", "femerge",
        "femergenode", "femorphology", "feoffset", "fepointlight", "fespecularlighting", "fespotlight", "fetile",
        "feturbulence", "filter", "g", "image", "line", "lineargradient", "marker", "mask", "path", "pattern",
        "polygon", "polyline", "radialgradient", "rect", "stop", "svg", "symbol", "text", "textpath", "tspan",
        "use"};
    // clang-format on
    static_assert(std::is_sorted(std::begin(names), std::end(names)));
    return std::binary_search(std::begin(names), std::end(names), lowerName);
}

// Presentation attributes of the SVG elements above (lower case).
bool svgAttributeAllowed(std::string_view n)
{
    // clang-format off
    static constexpr std::string_view names[] = {
        "alignment-baseline", "amplitude", "azimuth", "basefrequency", "baseline-shift", "baseprofile", "bias",
        "class", "clip-path", "clip-rule", "clippathunits", "color", "color-interpolation",
        "color-interpolation-filters", "cx", "cy", "d", "diffuseconstant", "direction", "display", "divisor",
        "dominant-baseline", "dx", "dy", "edgemode", "elevation", "exponent", "fill", "fill-opacity", "fill-rule",
        "filter", "filterunits", "flood-color", "flood-opacity", "font-family", "font-size", "font-size-adjust",
        "font-stretch", "font-style", "font-variant", "font-weight", "fr", "fx", "fy", "gradienttransform",
        "gradientunits", "height", "id", "image-rendering", "in", "in2", "intercept", "k1", "k2", "k3", "k4",
        "kernelmatrix", "kernelunitlength", "lang", "lengthadjust", "letter-spacing", "lighting-color",
        "limitingconeangle", "marker-end", "marker-mid", "marker-start", "markerheight", "markerunits",
        "markerwidth", "mask", "maskcontentunits", "maskunits", "method", "mode", "numoctaves", "offset",
        "opacity", "operator", "order", "orient", "overflow", "paint-order", "pathlength", "patterncontentunits",
        "patterntransform", "patternunits", "points", "pointsatx", "pointsaty", "pointsatz", "preservealpha",
        "preserveaspectratio", "primitiveunits", "r", "radius", "refx", "refy", "result", "rotate", "rx", "ry",
        "scale", "seed", "shape-rendering", "side", "slope", "space", "spacing", "specularconstant",
        "specularexponent", "spreadmethod", "startoffset", "stddeviation", "stitchtiles", "stop-color",
        "stop-opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap", "stroke-linejoin",
        "stroke-miterlimit", "stroke-opacity", "stroke-width", "style", "surfacescale", "tablevalues", "targetx",
        "targety", "text-anchor", "text-decoration", "text-rendering", "textlength", "transform",
        "transform-origin", "type", "vector-effect", "version", "viewbox", "visibility", "width",
        "word-spacing", "writing-mode", "x", "x1", "x2", "xchannelselector", "xlink", "xmlns", "y", "y1", "y2",
        "ychannelselector", "z"};
    // clang-format on
    static_assert(std::is_sorted(std::begin(names), std::end(names)));
    return std::binary_search(std::begin(names), std::end(names), n);
}

bool globalHtmlAttribute(std::string_view n)
{
    // clang-format off
    static constexpr std::string_view names[] = {
        "align", "bgcolor", "class", "clear", "color", "dir", "height", "hidden", "lang", "nowrap", "role",
        "style", "title", "translate", "valign", "width"};
    // clang-format on
    static_assert(std::is_sorted(std::begin(names), std::end(names)));
    return std::binary_search(std::begin(names), std::end(names), n);
}

AttributeRule htmlAttribute(GumboTag tag, std::string_view n)
{
    if (globalHtmlAttribute(n) || startsWith(n, "aria-") || startsWith(n, "data-"))
        return {true};
    if (n == "id" || n == "name")
        return {true, UrlKind::None, Special::IdOrName};
    auto any = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    switch (tag) {
    case GUMBO_TAG_A:
        if (n == "href")
            return {true, UrlKind::Link};
        if (n == "target")
            return {true, UrlKind::None, Special::Target};
        return {any({"rel", "hreflang", "type", "charset"})};
    case GUMBO_TAG_AREA:
        if (n == "href")
            return {true, UrlKind::AreaLink};
        if (n == "target")
            return {true, UrlKind::None, Special::Target};
        return {any({"alt", "shape", "coords"})};
    case GUMBO_TAG_IMG:
        if (n == "src")
            return {true, UrlKind::Image};
        if (n == "usemap")
            return {true, UrlKind::Fragment};
        return {any({"alt", "border", "hspace", "vspace", "ismap", "loading"})};
    case GUMBO_TAG_TABLE:
        if (n == "background")
            return {true, UrlKind::Resource};
        return {any({"border", "cellpadding", "cellspacing", "summary", "frame", "rules", "bordercolor"})};
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        if (n == "background")
            return {true, UrlKind::Resource};
        return {any({"colspan", "rowspan", "headers", "scope", "abbr", "axis", "bordercolor", "char", "charoff"})};
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
        return {any({"char", "charoff", "bordercolor"})};
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
        return {any({"span", "char", "charoff"})};
    case GUMBO_TAG_OL:
        return {any({"start", "type", "reversed", "compact"})};
    case GUMBO_TAG_UL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
        return {any({"type", "compact"})};
    case GUMBO_TAG_LI:
        return {any({"type", "value"})};
    case GUMBO_TAG_FONT:
        return {any({"face", "size"})};
    case GUMBO_TAG_HR:
        return {any({"noshade", "size"})};
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
        return {n == "wrap"};
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_Q:
        if (n == "cite")
            return {true, UrlKind::Resource};
        return {};
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
        if (n == "cite")
            return {true, UrlKind::Resource};
        return {n == "datetime"};
    case GUMBO_TAG_TIME:
        return {n == "datetime"};
    case GUMBO_TAG_DETAILS:
        return {n == "open"};
    case GUMBO_TAG_STYLE:
        return {any({"type", "media"})};
    default:
        return {};
    }
}

// Ids and names that the scripts of our own pages look up: stored markup may
// not shadow them.
bool reservedIdOrName(std::string_view value)
{
    static constexpr std::string_view names[] = {"loading", "newpassword", "nodeid", "passwordtext", "tt"};
    const std::string v = lowerAscii(trimmed(value, " \t\n\r\f"));
    return std::find(std::begin(names), std::end(names), v) != std::end(names);
}

// The scheme of a URL as the URL parser finds it ("" for a relative URL):
// ASCII letter, then letters, digits, "+", "-" or ".", then ":". `complete`
// is false when the text is a cut prefix that holds only scheme letters.
std::string_view schemeOf(std::string_view url, bool& complete)
{
    complete = true;
    if (url.empty() || !isAsciiAlpha(url[0]))
        return std::string_view();
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return url.substr(0, i);
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return std::string_view();
    }
    complete = false;
    return std::string_view();
}

// The first characters of a URL attribute as the browser reads them; only
// they decide. Fixed buffers: no allocation per attribute.
struct UrlStart
{
    static constexpr size_t kLength = 256;
    char chars[kLength];
    size_t length = 0;
    bool cut = false;
    void push(char c)
    {
        if (length < kLength)
            chars[length++] = c;
        else
            cut = true;
    }
    std::string_view view() const { return std::string_view(chars, length); }
};

bool pictureDataUrl(std::string_view url)
{
    static constexpr std::string_view types[] = {"data:image/png", "data:image/jpeg", "data:image/gif",
                                                 "data:image/webp"};
    for (std::string_view t : types) {
        if (url.size() > t.size() && equalsIgnoringAsciiCase(url.substr(0, t.size()), t)
            && (url[t.size()] == ';' || url[t.size()] == ','))
            return true;
    }
    return false;
}

// Judges an attribute value (character references already decoded by the
// parser) the way the browser's URL parser reads it.
bool urlAllowed(std::string_view value, UrlKind kind, const SanitizeOptions& options)
{
    // The common case first: an address that begins with its web scheme as
    // written, which every reading below takes as that scheme.
    if (kind != UrlKind::Fragment && (startsWith(value, "http://") || startsWith(value, "https://")))
        return true;
    // URL parsing: C0 controls and spaces trimmed at both ends, tabs and line
    // breaks removed everywhere (WHATWG URL, "basic URL parser").
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && static_cast<unsigned char>(value[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(value[end - 1]) <= 0x20)
        --end;
    // A stricter reading too: with every control character and blank gone the
    // value may not spell a scheme that the first reading did not see.
    UrlStart url;
    UrlStart compact;
    for (size_t i = begin; i < end && !(url.cut && compact.cut); ++i) {
        const char c = value[i];
        if (c != '\t' && c != '\n' && c != '\r')
            url.push(c);
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f)
            compact.push(c);
    }
    if (kind == UrlKind::Fragment)
        return url.length > 0 && url.chars[0] == '#';
    bool complete = true;
    bool strictComplete = true;
    const std::string scheme = lowerAscii(schemeOf(url.view(), complete));
    const std::string strict = lowerAscii(schemeOf(compact.view(), strictComplete));
    if ((!complete && url.cut) || (!strictComplete && compact.cut))
        return false; // a "scheme" longer than any that is allowed
    if (!strict.empty() && strict != scheme)
        return false;
    if (scheme.empty())
        return true; // relative: this server's pages, /img/..., sysimage/...
    if (scheme == "http" || scheme == "https")
        return true;
    if (scheme == "mailto")
        return kind == UrlKind::Link || kind == UrlKind::AreaLink;
    if (scheme == "morvia")
        return kind == UrlKind::Link && options.allowMorviaLinks;
    if (scheme == "data")
        return kind == UrlKind::Image && pictureDataUrl(url.view());
    // A picture or file a save could not take in keeps its address; the
    // browser never lets a page of this server load it.
    if (scheme == "file")
        return kind == UrlKind::Image || kind == UrlKind::Link;
    return false;
}

// An attribute's value (character references decoded) under its rule.
bool ruleAllows(const AttributeRule& rule, std::string_view value, const SanitizeOptions& options)
{
    if (!rule.allowed)
        return false;
    if (rule.url != UrlKind::None && !urlAllowed(value, rule.url, options))
        return false;
    if (rule.special == Special::IdOrName && reservedIdOrName(value))
        return false;
    if (rule.special == Special::Target && !equalsIgnoringAsciiCase(trimmed(value, " \t\n\r\f"), "_blank"))
        return false;
    return true;
}

// A comment is kept only when it ends where every reading of it ends: at its
// first "-->" or "--!>", or for a bogus comment ("<!x>", "<?x>") at its first
// ">". An unterminated one would swallow what follows the fragment.
bool commentClosed(std::string_view c)
{
    if (startsWith(c, "<!--")) {
        if (c == "<!-->" || c == "<!--->")
            return true;
        const size_t a = c.find("-->", 4);
        const size_t b = c.find("--!>", 4);
        const size_t end = std::min(a == std::string_view::npos ? a : a + 3, b == std::string_view::npos ? b : b + 4);
        return end == c.size();
    }
    if (startsWith(c, "<![CDATA["))
        return false;
    return c.size() >= 2 && c.find('>') == c.size() - 1;
}

// Text whose source bytes hold something the tokenizer would read as markup:
// a tag the tree builder ignored (the parser keeps its bytes inside the text),
// or a "<" at the end, which would join whatever comes after it.
bool textHidesMarkup(std::string_view original)
{
    for (size_t i = original.find('<'); i != std::string_view::npos; i = original.find('<', i + 1)) {
        if (i + 1 >= original.size())
            return true;
        const char c = original[i + 1];
        if (isAsciiAlpha(c) || c == '/' || c == '!' || c == '?')
            return true;
    }
    return false;
}

// The input as the parser and the page framing should see it: valid UTF-8
// (others become U+FFFD, as the browser decodes them) and no NUL (the framing
// stops at one; the browser drops or replaces them).
std::string normalizedInput(std::string_view html)
{
    bool clean = true;
    for (char c : html) {
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
            clean = false;
            break;
        }
    }
    if (clean)
        return std::string(html);
    std::string out;
    out.reserve(html.size());
    size_t pos = 0;
    std::string one;
    while (pos < html.size()) {
        const unsigned char c = static_cast<unsigned char>(html[pos]);
        if (c < 0x80) {
            // A run of 7-bit text in one piece.
            size_t end = pos;
            while (end < html.size() && html[end] != '\0' && static_cast<unsigned char>(html[end]) < 0x80)
                ++end;
            out.append(html, pos, end - pos);
            pos = end == pos ? pos + 1 : end; // a NUL is left out
            continue;
        }
        const size_t start = pos;
        const char32_t cp = nextCodePoint(html, pos);
        one.clear();
        appendUtf8(one, cp);
        if (one == html.substr(start, pos - start))
            out.append(one);
        else
            out.append("\xEF\xBF\xBD");
    }
    return out;
}

struct GumboDeleter
{
    const GumboOptions* options;
    void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

// One parse of the fragment and the verdict on each of its tokens.
class SanitizePass
{
public:
    SanitizePass(std::string_view fragment, const SanitizeOptions& options)
        : m_options(options)
        , m_base(kContext.size())
    {
        m_buffer.reserve(kContext.size() + fragment.size());
        m_buffer.append(kContext);
        m_buffer.append(fragment);
        m_gumboOptions = kGumboDefaultOptions;
        m_gumboOptions.max_errors = 0; // the errors are not used
        m_output.reset(gumbo_parse_with_options(&m_gumboOptions, m_buffer.data(), m_buffer.size()));
        walk();
    }

    // True when the fragment is already what this pass would make of it.
    bool clean() const { return m_clean; }
    // True when a change may have moved where an element ends: the result is
    // then checked by another pass. Other changes (attributes, text, whole
    // elements with their own end tags) leave the rest of the tree as it was.
    bool structural() const { return m_structural; }
    std::string result() const;
    // Every character of the text, escaped; the last resort.
    std::string visibleText() const;

private:
    struct Piece
    {
        size_t begin; // offsets in m_buffer
        size_t end;
        bool keep;
        int replacement; // index into m_replacements, or -1
        // Among pieces at one offset: inserted end tags first, the innermost
        // first.
        int rank;
    };
    // A formatting element (<b>, <a>, <font>...) that a token other than its
    // own end tag closed: the browser keeps it in its list of active
    // formatting elements and opens it again wherever text follows, the page
    // after the fragment included. Its end tag is written before that token.
    struct Dangling
    {
        const GumboNode* node;
        // The nearest cell or caption around it: leaving that clears the list.
        const GumboNode* marker;
        int depth;
    };
    // An element that the end of the input closed.
    struct OpenElement
    {
        const GumboNode* node;
        int depth;
    };

    void walk();
    void visitText(GumboNode* node, bool dropped);
    // A kept style element's text as it may be sent; true when it was
    // written anew.
    bool replaceStyleText(const GumboElement& e);
    Fate fateOf(GumboNode* node) const;
    std::string_view tagName(const GumboElement& e) const;
    std::string endTagFor(const GumboElement& e) const { return "</" + std::string(tagName(e)) + ">"; }
    std::string_view sourceOf(const GumboStringPiece& piece) const { return {piece.data, piece.length}; }
    // A tag's bytes without a "</>" in front: the tokenizer drops that
    // sequence silently, and the parser counts it into the next tag.
    static std::string_view tagSource(const GumboStringPiece& piece)
    {
        std::string_view t(piece.data, piece.length);
        while (startsWith(t, "</>"))
            t.remove_prefix(3);
        return t;
    }
    size_t markerClosedAt(const GumboNode* marker) const
    {
        const GumboElement& e = marker->v.element;
        return e.original_end_tag.length ? offsetOf(tagSource(e.original_end_tag).data()) : e.end_pos.offset;
    }
    size_t offsetOf(const char* p) const { return static_cast<size_t>(p - m_buffer.data()); }
    bool whitespaceBetween(size_t from, size_t to) const
    {
        for (size_t i = from; i < to; ++i)
            if (!isTagSpace(m_buffer[i]))
                return false;
        return true;
    }
    bool attributeAllowed(const GumboElement& e, std::string_view lowerTag, const GumboAttribute& a) const;
    // The start tag as it may be sent: empty when its bytes may stay.
    std::string rebuiltStartTag(const GumboElement& e, std::string_view lowerTag, bool& changed) const;
    void addPiece(size_t begin, size_t length, bool keep)
    {
        if (begin >= m_base && length)
            m_pieces.push_back({begin, begin + length, keep, -1, kTokenRank});
    }
    // A kept token written anew; rank orders inserted end tags (length 0).
    void addReplacement(size_t begin, size_t length, std::string text, int rank = kTokenRank);
    static constexpr int kTokenRank = 1 << 20;

    const SanitizeOptions& m_options;
    GumboOptions m_gumboOptions{};
    std::string m_buffer;
    size_t m_base;
    std::unique_ptr<GumboOutput, GumboDeleter> m_output{nullptr, GumboDeleter{&m_gumboOptions}};
    std::vector<Piece> m_pieces;
    std::vector<std::string> m_replacements;
    std::vector<OpenElement> m_open;
    std::vector<Dangling> m_dangling;
    std::vector<const GumboNode*> m_texts; // the text that is shown
    std::vector<size_t> m_closers;         // tokens that closed kept elements
    bool m_clean = true;
    bool m_structural = false;
};

void SanitizePass::addReplacement(size_t begin, size_t length, std::string text, int rank)
{
    if (begin < m_base)
        return;
    m_pieces.push_back({begin, begin + length, true, static_cast<int>(m_replacements.size()), rank});
    m_replacements.push_back(std::move(text));
}

std::string_view SanitizePass::tagName(const GumboElement& e) const
{
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    const std::string_view bytes = tagSource(e.original_tag);
    GumboStringPiece name{bytes.data(), bytes.size()};
    if (name.length == 0)
        return std::string_view();
    gumbo_tag_from_original_text(&name);
    return sourceOf(name);
}

Fate SanitizePass::fateOf(GumboNode* node) const
{
    if (node->type == GUMBO_NODE_TEMPLATE)
        return Fate::Drop;
    const GumboElement& e = node->v.element;
    switch (e.tag_namespace) {
    case GUMBO_NAMESPACE_HTML: {
        Fate fate = htmlFate(e.tag);
        if (fate == Fate::Keep && m_options.inlineOnly && !isInline(e.tag))
            fate = e.tag == GUMBO_TAG_STYLE ? Fate::Drop : Fate::Unwrap;
        if (fate == Fate::Keep && e.tag == GUMBO_TAG_STYLE) {
            // Style text is kept only when no reading of it can find a tag in
            // it (inside SVG it would be markup, not raw text).
            for (unsigned i = 0; i < e.children.length; ++i) {
                const GumboNode* child = static_cast<const GumboNode*>(e.children.data[i]);
                if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE)
                    return Fate::Drop;
                const GumboStringPiece& t = child->v.text.original_text;
                if (std::memchr(t.data, '<', t.length))
                    return Fate::Drop;
            }
        }
        return fate;
    }
    case GUMBO_NAMESPACE_SVG:
        return svgElementAllowed(lowerAscii(tagName(e))) ? Fate::Keep : Fate::Drop;
    default:
        return Fate::Drop;
    }
}

bool SanitizePass::attributeAllowed(const GumboElement& e, std::string_view lowerTag, const GumboAttribute& a) const
{
    // Attribute names the lists know are short; longer ones are not allowed.
    char lowered[48];
    const size_t length = std::strlen(a.name);
    if (length >= sizeof lowered)
        return false;
    for (size_t i = 0; i < length; ++i)
        lowered[i] = lowerAscii(a.name[i]);
    const std::string_view name(lowered, length);
    AttributeRule rule;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        if (name == "href"
            && (a.attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK || a.attr_namespace == GUMBO_ATTR_NAMESPACE_NONE)) {
            if (lowerTag == "image")
                rule = {true, UrlKind::Image};
            else if (lowerTag == "use" || lowerTag == "textpath" || lowerTag == "lineargradient"
                     || lowerTag == "radialgradient" || lowerTag == "pattern" || lowerTag == "filter")
                rule = {true, UrlKind::Fragment};
        } else if (a.attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS || a.attr_namespace == GUMBO_ATTR_NAMESPACE_XML) {
            rule = {name == "xmlns" || name == "xlink" || name == "lang" || name == "space"};
        } else if (name == "values") {
            rule = {lowerTag == "fecolormatrix"}; // elsewhere it feeds animations
        } else if (a.attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && svgAttributeAllowed(name)) {
            rule = {true, UrlKind::None, name == "id" ? Special::IdOrName : Special::None};
            // A presentation attribute is a CSS declaration: fill="url(...)"
            // may load what a style attribute may not.
            if (name != "style" && std::strchr(a.value, '(')
                && !styleDeclarationsClean(std::string(name) + ":" + a.value))
                rule.allowed = false;
        }
    } else {
        rule = htmlAttribute(e.tag, name);
    }
    return ruleAllows(rule, a.value, m_options);
}

// A style attribute: its declarations are cleaned, not judged whole.
bool isStyleAttribute(const GumboAttribute& a)
{
    return a.attr_namespace == GUMBO_ATTR_NAMESPACE_NONE && equalsIgnoringAsciiCase(a.name, "style");
}

std::string SanitizePass::rebuiltStartTag(const GumboElement& e, std::string_view lowerTag, bool& changed) const
{
    const std::string_view tag = tagSource(e.original_tag);
    size_t nameEnd = 1;
    while (nameEnd < tag.size() && !isTagSpace(tag[nameEnd]) && tag[nameEnd] != '/' && tag[nameEnd] != '>')
        ++nameEnd;
    // The attribute's bytes within the tag; false when they lie elsewhere.
    auto range = [&](const GumboAttribute& a, size_t& begin, size_t& end) {
        if (a.original_name.data < tag.data() || a.original_name.data >= tag.data() + tag.size())
            return false;
        begin = static_cast<size_t>(a.original_name.data - tag.data());
        end = a.original_value.length
                  ? static_cast<size_t>(a.original_value.data + a.original_value.length - tag.data())
                  : begin + a.original_name.length;
        return true;
    };
    size_t pos = nameEnd;
    bool covered = true;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const GumboAttribute& a = *static_cast<const GumboAttribute*>(e.attributes.data[i]);
        size_t begin = 0, end = 0;
        if (!range(a, begin, end)) {
            covered = false;
            continue;
        }
        if (begin < pos) {
            covered = false;
        } else {
            for (size_t k = pos; k < begin; ++k)
                if (!isTagSpace(tag[k]) && tag[k] != '/')
                    covered = false;
        }
        if (!attributeAllowed(e, lowerTag, a) || (isStyleAttribute(a) && !styleDeclarationsClean(a.value)))
            changed = true;
        pos = std::max(pos, end);
    }
    // Bytes the parser did not take as one of these attributes (a duplicate
    // it dropped, for one) mean that the tag is written anew.
    if (tag.empty() || tag.back() != '>')
        covered = false;
    for (size_t k = pos; k + 1 < tag.size(); ++k)
        if (!isTagSpace(tag[k]) && tag[k] != '/')
            covered = false;
    if (!covered)
        changed = true;
    if (!changed)
        return std::string();
    const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/' && tag.size() - 2 >= pos;
    std::string out(tag.substr(0, nameEnd));
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const GumboAttribute& a = *static_cast<const GumboAttribute*>(e.attributes.data[i]);
        size_t begin = 0, end = 0;
        if (!range(a, begin, end) || !attributeAllowed(e, lowerTag, a))
            continue;
        out.push_back(' ');
        if (isStyleAttribute(a) && !styleDeclarationsClean(a.value)) {
            out.append(sourceOf(a.original_name));
            out.append("=\"");
            appendEscapedHtml(out, cleanStyleDeclarations(a.value), kHtmlAttribute);
            out.push_back('"');
        } else {
            out.append(tag.substr(begin, end - begin));
        }
    }
    if (selfClosing)
        out.append(" /");
    out.push_back('>');
    return out;
}

void SanitizePass::walk()
{
    // Iterative: hostile input nests deeper than a thread's stack allows.
    struct Item
    {
        GumboNode* node;
        bool dropped;
        int depth;
        const GumboNode* marker;
        bool endTag;  // after the children: the element's end tag
        bool keepEnd; // that end tag is sent
    };
    std::vector<Item> stack;
    stack.push_back({m_output->document, false, 0, nullptr, false, false});
    m_pieces.reserve(m_buffer.size() / 16);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        GumboNode* node = item.node;
        if (item.endTag) {
            // Added after the children, so that pieces come in source order.
            const std::string_view bytes = tagSource(node->v.element.original_end_tag);
            addPiece(offsetOf(bytes.data()), bytes.size(), item.keepEnd);
            continue;
        }
        const GumboVector* children = nullptr;
        bool childrenDropped = item.dropped;
        const GumboNode* marker = item.marker;
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            children = &node->v.document.children;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = node->v.element;
            children = &e.children;
            if (e.start_pos.offset < m_base) {
                // An element of the context: none of its tokens is sent. An
                // end tag of the fragment that closed it goes too.
                if (e.original_end_tag.length)
                    stack.push_back({node, false, item.depth, marker, true, false});
                break;
            }
            Fate fate = item.dropped ? Fate::Drop : fateOf(node);
            // A "</p>" with no paragraph open makes an empty one here, but
            // inside a page it closes the page's own paragraph around the
            // fragment: it goes. ("</br>" is a line break everywhere.)
            if ((node->parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) && e.tag == GUMBO_TAG_P)
                fate = Fate::Drop;
            const bool keep = fate == Fate::Keep;
            const std::string lowerTag = lowerAscii(tagName(e));
            const bool clone =
                node->parse_flags
                & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED);
            if (e.original_tag.length && !clone) {
                const std::string_view bytes = tagSource(e.original_tag);
                bool changed = false;
                if (keep) {
                    std::string tag = rebuiltStartTag(e, lowerTag, changed);
                    if (changed)
                        addReplacement(offsetOf(bytes.data()), bytes.size(), std::move(tag));
                }
                if (!changed)
                    addPiece(offsetOf(bytes.data()), bytes.size(), keep);
            }
            bool own = false;
            if (e.original_end_tag.length) {
                // The token that closed the element may be another element's
                // end tag; it is sent for the element it names.
                const std::string_view bytes = tagSource(e.original_end_tag);
                GumboStringPiece name{bytes.data(), bytes.size()};
                gumbo_tag_from_original_text(&name);
                own = equalsIgnoringAsciiCase(sourceOf(name), lowerTag);
                stack.push_back({node, false, item.depth, marker, true, keep && own});
                if (keep)
                    m_closers.push_back(offsetOf(bytes.data()));
            } else if (keep) {
                m_closers.push_back(e.end_pos.offset);
                if (node->parse_flags & GUMBO_INSERTION_IMPLICIT_END_TAG)
                    m_open.push_back({node, item.depth});
            }
            if (keep && !own && e.tag_namespace == GUMBO_NAMESPACE_HTML && isFormatting(e.tag))
                m_dangling.push_back({node, marker, item.depth});
            if (keep && e.tag_namespace == GUMBO_NAMESPACE_HTML && isMarker(e.tag))
                marker = node;
            childrenDropped = fate == Fate::Drop;
            if (keep && e.tag_namespace == GUMBO_NAMESPACE_HTML && e.tag == GUMBO_TAG_STYLE && replaceStyleText(e))
                children = nullptr;
            break;
        }
        default:
            visitText(node, item.dropped);
            break;
        }
        if (children) {
            for (unsigned i = children->length; i-- > 0;)
                stack.push_back({static_cast<GumboNode*>(children->data[i]), childrenDropped, item.depth + 1, marker,
                                 false, false});
        }
    }

    // Tokens in source order. A token may be claimed twice (an end tag that
    // closed several elements, a tag copied into a clone): it is sent once,
    // if any claim keeps it.
    size_t lastTokenEnd = m_base;
    for (const Piece& p : m_pieces)
        lastTokenEnd = std::max(lastTokenEnd, p.end);
    for (const Dangling& d : m_dangling) {
        const size_t closedAt = d.node->v.element.end_pos.offset;
        if (closedAt >= lastTokenEnd)
            continue; // closed by the end of the input: closed below
        if (d.marker && markerClosedAt(d.marker) < lastTokenEnd)
            continue; // leaving the cell takes it off the list
        addReplacement(closedAt, 0, endTagFor(d.node->v.element), -d.depth);
        m_clean = false;
        m_structural = true;
    }
    const auto inOrder = [](const Piece& a, const Piece& b) {
        if (a.begin != b.begin)
            return a.begin < b.begin;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.keep > b.keep;
    };
    if (!std::is_sorted(m_pieces.begin(), m_pieces.end(), inOrder))
        std::stable_sort(m_pieces.begin(), m_pieces.end(), inOrder);
    size_t cursor = m_base;
    for (Piece& p : m_pieces) {
        if (p.begin == p.end)
            continue; // an inserted end tag: sent where it stands
        if (p.begin < cursor) {
            p.keep = false; // sent with the claim before it
            continue;
        }
        if ((p.begin > cursor && !whitespaceBetween(cursor, p.begin)) || !p.keep || p.replacement >= 0)
            m_clean = false;
        cursor = p.end;
    }
    if (!whitespaceBetween(cursor, m_buffer.size()))
        m_clean = false; // bytes at the end that no token holds

    // Elements that the end of the input closed: the browser would keep them
    // open into the page.
    std::erase_if(m_open, [&](const OpenElement& o) { return o.node->v.element.end_pos.offset < lastTokenEnd; });
    if (!m_open.empty()) {
        m_clean = false;
        m_structural = true;
    }
    std::sort(m_open.begin(), m_open.end(), [](const OpenElement& a, const OpenElement& b) {
        const size_t as = a.node->v.element.start_pos.offset;
        const size_t bs = b.node->v.element.start_pos.offset;
        return as != bs ? as > bs : a.depth > b.depth;
    });
    if (m_clean)
        return;
    // A kept element whose closing token is not sent ends elsewhere now.
    for (size_t at : m_closers) {
        if (at >= lastTokenEnd)
            continue; // closed by the end: closed above
        auto it = std::lower_bound(m_pieces.begin(), m_pieces.end(), at,
                                   [](const Piece& p, size_t offset) { return p.begin < offset; });
        if (it == m_pieces.end() || it->begin != at || !it->keep) {
            m_structural = true;
            break;
        }
    }
}

bool SanitizePass::replaceStyleText(const GumboElement& e)
{
    if (e.children.length == 0)
        return false;
    // Raw text: the children (text only, as fateOf made sure) follow each
    // other in the source.
    const GumboText& first = static_cast<const GumboNode*>(e.children.data[0])->v.text;
    const GumboText& last = static_cast<const GumboNode*>(e.children.data[e.children.length - 1])->v.text;
    const size_t begin = offsetOf(first.original_text.data);
    const size_t end = offsetOf(last.original_text.data) + last.original_text.length;
    if (begin < m_base || end < begin)
        return false;
    const std::string_view css(m_buffer.data() + begin, end - begin);
    std::string cleaned = m_options.unscopeStyles && !m_options.styleScope.empty()
                              ? unscopedStyleSheet(css, m_options.styleScope)
                              : cleanStyleSheet(css, m_options.styleScope);
    if (cleaned == css)
        return false;
    addReplacement(begin, end - begin, std::move(cleaned));
    return true;
}

void SanitizePass::visitText(GumboNode* node, bool dropped)
{
    const GumboText& t = node->v.text;
    if (t.original_text.length == 0 || offsetOf(t.original_text.data) < m_base)
        return;
    const size_t begin = offsetOf(t.original_text.data);
    const std::string_view original = sourceOf(t.original_text);
    if (dropped) {
        addPiece(begin, original.size(), false);
        return;
    }
    switch (node->type) {
    case GUMBO_NODE_COMMENT:
        addPiece(begin, original.size(), commentClosed(original));
        return;
    default:
        m_texts.push_back(node);
        // CDATA is read as a bogus comment where the browser does not see
        // SVG: it goes out as text.
        if (node->type == GUMBO_NODE_CDATA || textHidesMarkup(original)) {
            std::string text = escapeHtmlText(t.text);
            // The parser may have dropped a line break at the start (after
            // <pre>); written anew the text keeps it.
            if ((startsWith(original, "\n") || startsWith(original, "\r")) && (text.empty() || text[0] != '\n'))
                text.insert(0, "\n");
            addReplacement(begin, original.size(), std::move(text));
        } else
            addPiece(begin, original.size(), true);
        return;
    }
}

std::string SanitizePass::result() const
{
    if (m_clean)
        return m_buffer.substr(m_base);
    std::string out;
    out.reserve(m_buffer.size() - m_base + 64);
    size_t cursor = m_base;
    for (const Piece& p : m_pieces) {
        // Blanks that no token holds (the line break the parser drops after
        // <pre>) stay: they cannot be markup.
        if (p.begin > cursor && whitespaceBetween(cursor, p.begin))
            out.append(m_buffer, cursor, p.begin - cursor);
        cursor = std::max(cursor, p.end);
        if (!p.keep)
            continue;
        if (p.replacement >= 0)
            out.append(m_replacements[static_cast<size_t>(p.replacement)]);
        else
            out.append(m_buffer, p.begin, p.end - p.begin);
    }
    if (whitespaceBetween(cursor, m_buffer.size()))
        out.append(m_buffer, cursor, m_buffer.size() - cursor);
    for (const OpenElement& o : m_open)
        out.append(endTagFor(o.node->v.element));
    return out;
}

std::string SanitizePass::visibleText() const
{
    std::string out;
    for (const GumboNode* node : m_texts)
        out.append(escapeHtmlText(node->v.text.text));
    return out;
}

// The quick check. Most stored and fetched markup is plain: valid UTF-8 text,
// elements the allow-list keeps written in lower case, properly nested and
// each closed by its own end tag, in places where the parser builds them just
// as written, attributes in double quotes that the allow-list keeps. The full
// pass gives such a fragment back byte for byte; one scan recognises it
// without a parse. Anything else, however harmless, goes to the full pass.

// Where an element may stand and what it may hold, for the quick check.
enum class Shape {
    Phrase,    // text and phrases
    Void,      // a phrase without content or end tag
    Block,     // blocks and phrases
    TextBlock, // phrases only (a paragraph or heading closes at any block)
    List,      // list items, phrases and text
    Item,      // only straight inside a list; blocks and phrases
    Rule,      // a block without content or end tag
};

struct PlainElement
{
    uint64_t key; // the name's letters, packed, and its length
    GumboTag tag;
    Shape shape;
};

// Names of up to eight letters are packed whole; the two longer ones differ
// in their first eight.
constexpr uint64_t nameKey(std::string_view name)
{
    uint64_t key = 0;
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        key = key << 8 | static_cast<unsigned char>(name[i]);
    return key << 4 | (name.size() & 0xF);
}

constexpr auto kPlainElements = [] {
    // clang-format off
    std::array<PlainElement, 56> table = {{
        {nameKey("a"), GUMBO_TAG_A, Shape::Phrase}, {nameKey("abbr"), GUMBO_TAG_ABBR, Shape::Phrase},
        {nameKey("acronym"), GUMBO_TAG_ACRONYM, Shape::Phrase}, {nameKey("b"), GUMBO_TAG_B, Shape::Phrase},
        {nameKey("bdi"), GUMBO_TAG_BDI, Shape::Phrase}, {nameKey("bdo"), GUMBO_TAG_BDO, Shape::Phrase},
        {nameKey("big"), GUMBO_TAG_BIG, Shape::Phrase}, {nameKey("cite"), GUMBO_TAG_CITE, Shape::Phrase},
        {nameKey("code"), GUMBO_TAG_CODE, Shape::Phrase}, {nameKey("del"), GUMBO_TAG_DEL, Shape::Phrase},
        {nameKey("dfn"), GUMBO_TAG_DFN, Shape::Phrase}, {nameKey("em"), GUMBO_TAG_EM, Shape::Phrase},
        {nameKey("font"), GUMBO_TAG_FONT, Shape::Phrase}, {nameKey("i"), GUMBO_TAG_I, Shape::Phrase},
        {nameKey("ins"), GUMBO_TAG_INS, Shape::Phrase}, {nameKey("kbd"), GUMBO_TAG_KBD, Shape::Phrase},
        {nameKey("mark"), GUMBO_TAG_MARK, Shape::Phrase}, {nameKey("q"), GUMBO_TAG_Q, Shape::Phrase},
        {nameKey("s"), GUMBO_TAG_S, Shape::Phrase}, {nameKey("samp"), GUMBO_TAG_SAMP, Shape::Phrase},
        {nameKey("small"), GUMBO_TAG_SMALL, Shape::Phrase}, {nameKey("span"), GUMBO_TAG_SPAN, Shape::Phrase},
        {nameKey("strike"), GUMBO_TAG_STRIKE, Shape::Phrase}, {nameKey("strong"), GUMBO_TAG_STRONG, Shape::Phrase},
        {nameKey("sub"), GUMBO_TAG_SUB, Shape::Phrase}, {nameKey("sup"), GUMBO_TAG_SUP, Shape::Phrase},
        {nameKey("time"), GUMBO_TAG_TIME, Shape::Phrase}, {nameKey("tt"), GUMBO_TAG_TT, Shape::Phrase},
        {nameKey("u"), GUMBO_TAG_U, Shape::Phrase}, {nameKey("var"), GUMBO_TAG_VAR, Shape::Phrase},
        {nameKey("br"), GUMBO_TAG_BR, Shape::Void}, {nameKey("img"), GUMBO_TAG_IMG, Shape::Void},
        {nameKey("wbr"), GUMBO_TAG_WBR, Shape::Void},
        {nameKey("div"), GUMBO_TAG_DIV, Shape::Block}, {nameKey("blockquote"), GUMBO_TAG_BLOCKQUOTE, Shape::Block},
        {nameKey("center"), GUMBO_TAG_CENTER, Shape::Block}, {nameKey("article"), GUMBO_TAG_ARTICLE, Shape::Block},
        {nameKey("aside"), GUMBO_TAG_ASIDE, Shape::Block}, {nameKey("section"), GUMBO_TAG_SECTION, Shape::Block},
        {nameKey("nav"), GUMBO_TAG_NAV, Shape::Block}, {nameKey("header"), GUMBO_TAG_HEADER, Shape::Block},
        {nameKey("footer"), GUMBO_TAG_FOOTER, Shape::Block}, {nameKey("figure"), GUMBO_TAG_FIGURE, Shape::Block},
        {nameKey("figcaption"), GUMBO_TAG_FIGCAPTION, Shape::Block}, {nameKey("main"), GUMBO_TAG_MAIN, Shape::Block},
        {nameKey("p"), GUMBO_TAG_P, Shape::TextBlock}, {nameKey("h1"), GUMBO_TAG_H1, Shape::TextBlock},
        {nameKey("h2"), GUMBO_TAG_H2, Shape::TextBlock}, {nameKey("h3"), GUMBO_TAG_H3, Shape::TextBlock},
        {nameKey("h4"), GUMBO_TAG_H4, Shape::TextBlock}, {nameKey("h5"), GUMBO_TAG_H5, Shape::TextBlock},
        {nameKey("h6"), GUMBO_TAG_H6, Shape::TextBlock},
        {nameKey("ul"), GUMBO_TAG_UL, Shape::List}, {nameKey("ol"), GUMBO_TAG_OL, Shape::List},
        {nameKey("li"), GUMBO_TAG_LI, Shape::Item}, {nameKey("hr"), GUMBO_TAG_HR, Shape::Rule},
    }};
    // clang-format on
    std::sort(table.begin(), table.end(), [](const PlainElement& a, const PlainElement& b) { return a.key < b.key; });
    return table;
}();

// The element a lower-case name stands for, if the quick check takes it.
const PlainElement* plainElement(std::string_view name)
{
    if (name.empty() || name.size() > 10)
        return nullptr;
    const uint64_t key = nameKey(name);
    const auto it = std::lower_bound(kPlainElements.begin(), kPlainElements.end(), key,
                                     [](const PlainElement& e, uint64_t k) { return e.key < k; });
    if (it == kPlainElements.end() || it->key != key)
        return nullptr;
    // A long name is taken only when it is the one its first letters stand for.
    if (name.size() > 8 && name != gumbo_normalized_tagname(it->tag))
        return nullptr;
    return &*it;
}

bool holdsBlocks(Shape s)
{
    return s == Shape::Block || s == Shape::Item;
}

// Length of the well-formed UTF-8 sequence that starts at s[pos] (a byte of
// 0x80 or more), or 0 for a byte the full pass would replace.
size_t utf8SequenceAt(std::string_view s, size_t pos)
{
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const auto follows = [&](size_t i) { return (at(i) & 0xC0) == 0x80; };
    const size_t left = s.size() - pos;
    const unsigned char c = at(0);
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && follows(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !follows(1) || !follows(2))
            return 0;
        if ((c == 0xE0 && at(1) < 0xA0) || (c == 0xED && at(1) > 0x9F))
            return 0; // too long a form, or a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !follows(1) || !follows(2) || !follows(3))
            return 0;
        if ((c == 0xF0 && at(1) < 0x90) || (c == 0xF4 && at(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

class PlainMarkupCheck
{
public:
    PlainMarkupCheck(std::string_view html, const SanitizeOptions& options)
        : m_s(html)
        , m_options(options)
    {
    }

    bool run()
    {
        if (m_s.size() > UINT32_MAX)
            return false; // offsets are kept in 32 bits
        while (m_pos < m_s.size()) {
            if (!text() || (m_pos < m_s.size() && !tag()))
                return false;
        }
        return m_depth == 0;
    }

private:
    static constexpr size_t kMaxDepth = 64;
    static constexpr size_t kMaxAttributes = 16;
    static constexpr size_t kMaxName = 47; // as the full pass judges names
    struct Open
    {
        GumboTag tag;
        Shape shape;
    };

    bool lowerLetter(size_t i) const { return i < m_s.size() && m_s[i] >= 'a' && m_s[i] <= 'z'; }
    bool nameChar(size_t i) const
    {
        return lowerLetter(i) || (i < m_s.size() && ((m_s[i] >= '0' && m_s[i] <= '9') || m_s[i] == '-'));
    }

    // Text up to the next "<": false at a byte the full pass would change.
    bool text()
    {
        const char* s = m_s.data();
        const size_t n = m_s.size();
        size_t p = m_pos;
        while (p < n) {
            // Eight bytes at a time while none is "<", a control character
            // or above 0x7E.
            constexpr uint64_t ones = 0x0101010101010101ull;
            constexpr uint64_t highs = 0x8080808080808080ull;
            while (p + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, s + p, 8);
                const uint64_t lt = w ^ (ones * '<');
                const uint64_t del = w ^ (ones * 0x7F);
                if (((w | ((w - ones * 0x20) & ~w) | ((lt - ones) & ~lt) | ((del - ones) & ~del)) & highs) != 0)
                    break;
                p += 8;
            }
            if (p >= n)
                break;
            const unsigned char c = static_cast<unsigned char>(s[p]);
            if (c < 0x80) {
                if (c == '<')
                    break;
                if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                    return false;
                ++p;
                continue;
            }
            // Three-byte characters with no further rule on their second
            // byte (Chinese among them) first.
            if (c >= 0xE1 && c <= 0xEF && c != 0xED && p + 2 < n
                && (static_cast<unsigned char>(s[p + 1]) & 0xC0) == 0x80
                && (static_cast<unsigned char>(s[p + 2]) & 0xC0) == 0x80) {
                p += 3;
                continue;
            }
            const size_t length = utf8SequenceAt(m_s, p);
            if (!length)
                return false;
            p += length;
        }
        m_pos = p;
        return true;
    }

    bool tag()
    {
        ++m_pos; // '<'
        const bool endTag = m_pos < m_s.size() && m_s[m_pos] == '/';
        if (endTag)
            ++m_pos;
        const size_t nameBegin = m_pos;
        if (!lowerLetter(m_pos))
            return false;
        while (lowerLetter(m_pos) || (m_pos < m_s.size() && m_s[m_pos] >= '1' && m_s[m_pos] <= '6'))
            ++m_pos;
        const PlainElement* element = plainElement(m_s.substr(nameBegin, m_pos - nameBegin));
        if (!element)
            return false;
        const GumboTag tag = element->tag;
        const Shape shape = element->shape;
        if (endTag) {
            if (m_pos >= m_s.size() || m_s[m_pos] != '>' || m_depth == 0 || m_stack[m_depth - 1].tag != tag)
                return false;
            ++m_pos;
            --m_depth;
            return true;
        }
        const bool empty = shape == Shape::Void || shape == Shape::Rule;
        if (!attributes(tag, empty) || !fits(tag, shape))
            return false;
        if (!empty) {
            if (m_depth == kMaxDepth)
                return false;
            m_stack[m_depth++] = {tag, shape};
        }
        return true;
    }

    // Where the parser puts the element as written: it closes nothing and
    // reopens nothing.
    bool fits(GumboTag tag, Shape shape) const
    {
        if (m_options.inlineOnly && shape != Shape::Phrase && shape != Shape::Void)
            return false;
        const Shape parent = m_depth ? m_stack[m_depth - 1].shape : Shape::Block;
        switch (shape) {
        case Shape::Phrase:
            // A formatting element inside one of its own kind is matched with
            // the outer one when they close.
            if (isFormatting(tag))
                for (size_t i = 0; i < m_depth; ++i)
                    if (m_stack[i].tag == tag)
                        return false;
            return true;
        case Shape::Void:
            return true;
        case Shape::Item:
            return parent == Shape::List;
        default:
            return holdsBlocks(parent);
        }
    }

    bool attributes(GumboTag tag, bool empty)
    {
        const size_t n = m_s.size();
        // Where the names seen so far stand (left uninitialised: filled as
        // they come).
        struct Span
        {
            uint32_t begin;
            uint32_t length;
        };
        std::array<Span, kMaxAttributes> names;
        size_t count = 0;
        for (;;) {
            const size_t blanks = m_pos;
            while (m_pos < n && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\n'))
                ++m_pos;
            if (m_pos >= n)
                return false;
            if (m_s[m_pos] == '>') {
                ++m_pos;
                return true;
            }
            if (m_s[m_pos] == '/') {
                if (!empty || m_pos + 1 >= n || m_s[m_pos + 1] != '>')
                    return false;
                m_pos += 2;
                return true;
            }
            if (m_pos == blanks || count == kMaxAttributes || !lowerLetter(m_pos))
                return false;
            const size_t nameBegin = m_pos;
            while (nameChar(m_pos))
                ++m_pos;
            const std::string_view name = m_s.substr(nameBegin, m_pos - nameBegin);
            if (name.size() > kMaxName || m_pos + 1 >= n || m_s[m_pos] != '=' || m_s[m_pos + 1] != '"')
                return false;
            for (size_t i = 0; i < count; ++i)
                if (m_s.substr(names[i].begin, names[i].length) == name)
                    return false; // the parser drops the second
            names[count++] = {static_cast<uint32_t>(nameBegin), static_cast<uint32_t>(name.size())};
            m_pos += 2;
            if (!value())
                return false;
            if (!ruleAllows(htmlAttribute(tag, name), m_value, m_options))
                return false;
            if (name == "style" && !styleDeclarationsClean(m_value))
                return false;
        }
    }

    // A double-quoted value; character references only as "&amp;", so that
    // the value judged is the one the parser hands on.
    bool value()
    {
        const size_t n = m_s.size();
        const size_t begin = m_pos;
        bool decoded = false;
        while (m_pos < n && m_s[m_pos] != '"') {
            const unsigned char c = static_cast<unsigned char>(m_s[m_pos]);
            if (c >= 0x80) {
                const size_t length = utf8SequenceAt(m_s, m_pos);
                if (!length)
                    return false;
                m_pos += length;
                continue;
            }
            if (c < 0x20 || c == 0x7F || c == '<' || c == '>')
                return false;
            if (c == '&') {
                if (m_s.substr(m_pos, 5) != "&amp;")
                    return false;
                decoded = true;
            }
            ++m_pos;
        }
        if (m_pos >= n)
            return false;
        const std::string_view raw = m_s.substr(begin, m_pos - begin);
        ++m_pos; // '"'
        if (!decoded) {
            m_value = raw;
            return true;
        }
        m_decoded.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            m_decoded.push_back(raw[i]);
            if (raw[i] == '&')
                i += 4;
        }
        m_value = m_decoded;
        return true;
    }

    std::string_view m_s;
    const SanitizeOptions& m_options;
    size_t m_pos = 0;
    std::array<Open, kMaxDepth> m_stack{};
    size_t m_depth = 0;
    std::string_view m_value;
    std::string m_decoded;
};

} // namespace

namespace detail {

bool plainCleanMarkup(std::string_view html, const SanitizeOptions& options)
{
    return PlainMarkupCheck(html, options).run();
}

std::string sanitizeHtmlFully(std::string_view html, const SanitizeOptions& options)
{
    std::string current = normalizedInput(html);
    for (int round = 0; round < kMaxRounds; ++round) {
        SanitizePass pass(current, options);
        if (pass.clean())
            return current;
        current = pass.result();
        if (!pass.structural())
            return current;
    }
    // Markup that never settles (none is known): its text alone.
    return SanitizePass(current, options).visibleText();
}

} // namespace detail

std::string sanitizeHtml(std::string_view html, const SanitizeOptions& options)
{
    if (!options.styleScope.empty() && !validContainerId(options.styleScope))
        throw std::invalid_argument("not a container id: " + std::string(options.styleScope));
    // Without "<" nothing can be markup; a NUL still has to go.
    if (html.find('<') == std::string_view::npos && html.find('\0') == std::string_view::npos)
        return std::string(html);
    if (detail::plainCleanMarkup(html, options))
        return std::string(html);
    return detail::sanitizeHtmlFully(html, options);
}

std::string containedBody(std::string_view html, std::string_view containerId, SanitizeOptions options)
{
    if (!validContainerId(containerId))
        throw std::invalid_argument("not a container id: " + std::string(containerId));
    options.styleScope = containerId;
    options.unscopeStyles = false;
    // The outer box is no element the body's rules can select: what it clips
    // stays clipped whatever the body does to its own container.
    std::string out = "<div style=\"position:relative;overflow:auto\"><div id=\"";
    out.append(containerId);
    out.append("\">");
    out.append(sanitizeHtml(html, options));
    out.append("</div></div>");
    return out;
}

} // namespace morvia
