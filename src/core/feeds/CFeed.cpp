#include "core/feeds/CFeed.h"

#include "core/feeds/FeedInput.h"
#include "core/feeds/FeedMarkup.h"
#include "core/feeds/FeedText.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>

#include <sodium.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace morvia {
namespace {

constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr const char* kAtom03Namespace = "http://purl.org/atom/ns#";
constexpr const char* kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
constexpr const char* kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr const char* kDcTermsNamespace = "http://purl.org/dc/terms/";
constexpr const char* kItunesNamespace = "http://www.itunes.com/dtds/podcast-1.0.dtd";
constexpr std::string_view kBlanks = " \t\r\n";

// No network, no entity substitution, no DTD loading; the default limits on
// sizes and depth stay (no XML_PARSE_HUGE). Errors are reported by the
// result, not printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

void initXmlOnce()
{
    // The parser's globals must be set up once before threads use it.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Some errors (a byte the named character set cannot convert) go to
// libxml2's generic handler, which prints them; the parse result says enough.
void ignoreError(void*, const char*, ...)
{
}

const char* str(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

bool named(const xmlNode* node, const char* name)
{
    return std::strcmp(str(node->name), name) == 0;
}

// Names are compared as written: a prefixed element ("dc:title") matches none
// of the unprefixed names of the walk.
bool plainElement(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE && (!node->ns || !node->ns->prefix);
}

// Namespaced elements are known by their namespace, whatever prefix the
// feed gives it.
bool inNamespace(const xmlNode* node, const char* uri, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href && std::strcmp(str(node->ns->href), uri) == 0
           && named(node, name);
}

// Atom 1.0 and its forerunner 0.3 share most element names.
bool atomElement(const xmlNode* node, const char* name)
{
    return inNamespace(node, kAtomNamespace, name) || inNamespace(node, kAtom03Namespace, name);
}

bool atom03(const xmlNode* node)
{
    return node->ns && node->ns->href && std::strcmp(str(node->ns->href), kAtom03Namespace) == 0;
}

bool blank(std::string_view text)
{
    return trimmed(text, kBlanks).empty();
}

std::string attribute(const xmlNode* node, const char* name)
{
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)),
                                                      xmlFree);
    return value ? std::string(str(value.get())) : std::string();
}

// GB2312 labels are commonly put on GBK text; GB18030 reads both (and every
// other character) correctly.
std::string widenedCharset(std::string name)
{
    const std::string l = lowerAscii(name);
    if (l == "gb2312" || l == "gbk" || l == "x-gbk" || l == "cp936" || l == "euc-cn" || l == "gb_2312-80")
        return "GB18030";
    return name;
}

bool knownCharset(const std::string& name)
{
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
    if (!handler)
        return false;
    xmlCharEncCloseFunc(handler);
    return true;
}

std::string valueAfter(std::string_view text, std::string_view key)
{
    const std::string lower = lowerAscii(text);
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '='))
        ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\''))
        ++at;
    size_t end = at;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ';' && text[end] != ' '
           && text[end] != '?')
        ++end;
    return std::string(text.substr(at, end - at));
}

// text/xml, application/xml and every "+xml" type (RFC 7303).
bool xmlMediaType(std::string_view contentType)
{
    const std::string type = lowerAscii(trimmed(contentType.substr(0, contentType.find(';')), kBlanks));
    return type == "text/xml" || type == "application/xml" || type.ends_with("+xml");
}

bool utf8Name(std::string_view name)
{
    const std::string l = lowerAscii(name);
    return l == "utf-8" || l == "utf8";
}

// The character set named for the document, one the parser can read, or "".
// The charset of an XML media type in the answer's header overrides the
// document's own declaration (RFC 7303, section 3); that of any other type
// only stands in for a missing declaration. GB2312 and GBK are widened to
// GB18030.
std::string namedCharset(std::string_view bytes, std::string_view contentType)
{
    std::string header = widenedCharset(valueAfter(contentType, "charset"));
    if (!header.empty() && !knownCharset(header))
        header.clear();
    if (!header.empty() && xmlMediaType(contentType))
        return header;
    if (bytes.starts_with("<?xml")) {
        const size_t end = bytes.find("?>");
        if (end != std::string_view::npos && end < 1024) {
            const std::string declared = widenedCharset(valueAfter(bytes.substr(0, end), "encoding"));
            if (!declared.empty())
                return knownCharset(declared) ? declared : "";
        }
    }
    return header;
}

// What the parser reads: the bytes, perhaps mended, and the character set to
// read them with ("" lets libxml2 go by the byte order mark).
struct ParserInput
{
    std::string bytes;
    std::string encoding;
    bool asciiCompatible = true; // every ASCII byte stands for itself
};

ParserInput parserInput(std::string_view bytes, std::string_view contentType)
{
    ParserInput in;
    // UTF-16 or UTF-32, with a byte order mark or a "<?xml" that shows the
    // byte order: libxml2 reads those itself.
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")
        || (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
        in.bytes = bytes;
        in.asciiCompatible = false;
        return in;
    }
    const bool bom = bytes.starts_with("\xEF\xBB\xBF");
    if (bom)
        bytes.remove_prefix(3);
    // A blank line before the declaration makes the document ill-formed;
    // nothing before the root element means anything, so it goes.
    bytes.remove_prefix(std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size()));
    in.encoding = bom ? "UTF-8" : namedCharset(bytes, contentType);
    if (in.encoding.empty() || utf8Name(in.encoding)) {
        // Text in UTF-8 as far as anyone said. Bytes that are not are most
        // often GBK that nobody named, else a stray Latin-1 byte or two.
        in.encoding = "UTF-8";
        const Utf8Shape shape = utf8Shape(bytes);
        if (shape.invalid == 0) {
            in.bytes = bytes;
        } else if (!bom && shape.invalid > shape.multiByte && isGb18030(bytes)) {
            in.bytes = bytes;
            in.encoding = "GB18030";
        } else {
            in.bytes = repairUtf8(bytes);
        }
        return in;
    }
    in.bytes = bytes;
    const std::string l = lowerAscii(in.encoding);
    in.asciiCompatible = !l.starts_with("utf-16") && !l.starts_with("utf-32") && !l.starts_with("ucs")
                         && !l.starts_with("ebcdic") && !l.starts_with("ibm0");
    return in;
}

// The bytes base64 text stands for; "" when it is not base64.
std::string base64Decoded(std::string_view text)
{
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::string();
    out.resize(length);
    return out;
}

// An Atom date ("2003-12-13T18:30:02Z", "...+08:00") in the form RSS dates
// take ("13 Dec 2003 18:30:02 GMT", "... +0800"), so that items of both kinds
// show their dates alike. Anything else comes back as it was.
std::string rssDateFromAtom(const std::string& text)
{
    const std::string t(trimmed(text, " \t\r\n"));
    auto digits = [&](size_t at, size_t n, int& value) {
        if (at + n > t.size())
            return false;
        value = 0;
        for (size_t k = at; k < at + n; ++k) {
            if (t[k] < '0' || t[k] > '9')
                return false;
            value = value * 10 + (t[k] - '0');
        }
        return true;
    };
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!digits(0, 4, year) || t.size() < 10 || t[4] != '-' || !digits(5, 2, month) || t[7] != '-' || !digits(8, 2, day)
        || month < 1 || month > 12 || day < 1 || day > 31)
        return text;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[64];
    if (t.size() == 10) {
        std::snprintf(out, sizeof out, "%02d %s %04d", day, months[month - 1], year);
        return out;
    }
    if ((t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(11, 2, hour) || t.size() < 16 || t[13] != ':'
        || !digits(14, 2, minute) || hour > 23 || minute > 59)
        return text;
    size_t at = 16;
    if (at < t.size() && t[at] == ':') {
        if (!digits(at + 1, 2, second) || second > 60)
            return text;
        at += 3;
    }
    if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
        ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9')
            ++at;
    }
    std::string zone;
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z') && at + 1 == t.size()) {
        zone = "GMT";
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        int zh, zm;
        const size_t colon = at + 3 < t.size() && t[at + 3] == ':' ? 1 : 0;
        if (!digits(at + 1, 2, zh) || !digits(at + 3 + colon, 2, zm) || at + 5 + colon != t.size())
            return text;
        char z[8];
        std::snprintf(z, sizeof z, "%c%02d%02d", t[at], zh, zm);
        zone = z;
    } else if (at != t.size()) {
        return text;
    }
    std::snprintf(out, sizeof out, "%02d %s %04d %02d:%02d:%02d", day, months[month - 1], year, hour, minute, second);
    return zone.empty() ? std::string(out) : std::string(out) + " " + zone;
}

} // namespace

// The parse walk over one document. Texts are collected within a budget in
// proportion to the document, so that nesting (every "item" and "copyright"
// takes the text of all its descendants) and entities cannot make a small
// document take a large amount of memory.
class FeedWalker
{
public:
    FeedWalker(CFeed& feed, xmlDoc* doc, size_t budget)
        : m_feed(feed)
        , m_doc(doc)
        , m_budget(budget)
    {
    }

    // Depth 1 is the document node, 2 the root element, 3 a channel and 4 the
    // channel's children.
    void walk(xmlNode* node)
    {
        ++m_depth;
        if (node->type == XML_ELEMENT_NODE)
            element(node);
        // Only elements and the document have children to visit; the DTD and
        // entity references hold declarations and shared entity content.
        if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE)
            for (xmlNode* child = node->children; child; child = child->next)
                walk(child);
        --m_depth;
    }

private:
    void element(xmlNode* e)
    {
        if (atomElement(e, "entry")) {
            readAtomEntry(e);
            return;
        }
        if (!plainElement(e))
            return;
        CFeedSource& s = m_feed.m_source;
        const char* n = str(e->name);
        if (std::strcmp(n, "copyright") == 0)
            s.copyright = text(e);
        else if (m_depth == 4 && std::strcmp(n, "title") == 0)
            s.title = text(e);
        else if (m_depth == 4 && std::strcmp(n, "link") == 0)
            s.link = text(e);
        else if (m_depth == 4 && std::strcmp(n, "description") == 0)
            s.description = text(e);
        else if (std::strcmp(n, "language") == 0)
            s.language = text(e);
        else if (std::strcmp(n, "webMaster") == 0)
            s.webMaster = text(e);
        else if (std::strcmp(n, "lastBuildDate") == 0)
            s.lastBuildDate = text(e);
        else if (std::strcmp(n, "ttl") == 0)
            s.ttl = text(e);
        else if (std::strcmp(n, "generator") == 0)
            s.generator = text(e);
        else if (std::strcmp(n, "image") == 0)
            readImage(e);
        else if (std::strcmp(n, "item") == 0)
            readItem(e);
    }

    void readImage(const xmlNode* e)
    {
        CFeedSource& s = m_feed.m_source;
        for (const xmlNode* c = e->children; c; c = c->next) {
            if (!plainElement(c))
                continue;
            if (named(c, "title"))
                s.imageTitle = text(c);
            else if (named(c, "url"))
                s.imageUrl = text(c);
            else if (named(c, "link"))
                s.imageLink = text(c);
            else if (named(c, "width"))
                s.imageWidth = text(c);
            else if (named(c, "height"))
                s.imageHeight = text(c);
            else if (named(c, "description"))
                s.imageDescription = text(c);
        }
    }

    void readItem(const xmlNode* e)
    {
        CFeedItem item;
        const xmlNode* body = nullptr;
        std::string encoded, summary, creator, itunesAuthor, dcDate, modified, issued;
        const xmlNode* encodedNode = nullptr;
        for (const xmlNode* c = e->children; c; c = c->next) {
            if (plainElement(c)) {
                if (named(c, "title"))
                    item.title = text(c);
                else if (named(c, "description"))
                    item.description = text(c), body = c;
                else if (named(c, "link"))
                    item.link = text(c);
                else if (named(c, "author"))
                    item.author = text(c);
                else if (named(c, "category"))
                    item.category = text(c);
                else if (named(c, "pubDate"))
                    item.pubDate = text(c);
                else if (named(c, "subject"))
                    item.subject = text(c);
            } else if (inNamespace(c, kContentNamespace, "encoded")) {
                encoded = text(c), encodedNode = c;
            } else if (inNamespace(c, kDcNamespace, "creator")) {
                const std::string name(trimmed(text(c), kBlanks));
                if (!name.empty())
                    creator += (creator.empty() ? "" : ", ") + name;
            } else if (inNamespace(c, kDcNamespace, "date")) {
                dcDate = text(c);
            } else if (inNamespace(c, kDcTermsNamespace, "modified")) {
                modified = text(c);
            } else if (inNamespace(c, kDcTermsNamespace, "issued")) {
                issued = text(c);
            } else if (inNamespace(c, kItunesNamespace, "author")) {
                itunesAuthor = text(c);
            } else if (inNamespace(c, kItunesNamespace, "summary")) {
                summary = text(c);
            }
        }
        // The full text (content:encoded) before the excerpt; a podcast's
        // summary is plain text.
        if (!blank(encoded))
            item.description = std::move(encoded), body = encodedNode;
        else if (blank(item.description) && !blank(summary))
            item.description = escapeHtmlText(summary);
        if (blank(item.author))
            item.author = !creator.empty() ? creator : itunesAuthor;
        if (blank(item.pubDate))
            for (const std::string* date : {&dcDate, &modified, &issued})
                if (!blank(*date)) {
                    item.pubDate = rssDateFromAtom(*date);
                    break;
                }
        // Addresses in the body are the site's: against the item's page,
        // else the feed's own address (or an xml:base around the body).
        const std::string base = nodeBase(body ? body : e);
        if (!blank(item.link)) {
            const std::string link = resolveUrl(base, trimmed(item.link, kBlanks));
            if (HttpFetch::isHttpUrl(link))
                item.link = link;
        }
        item.description =
            resolveBodyUrls(item.description, HttpFetch::isHttpUrl(trimmed(item.link, kBlanks)) ? item.link : base);
        m_feed.m_items.push_back(std::move(item));
    }

    void readAtomEntry(const xmlNode* e)
    {
        CFeedItem item;
        std::string summary, content, updated, published;
        const xmlNode *summaryNode = nullptr, *contentNode = nullptr;
        for (const xmlNode* c = e->children; c; c = c->next) {
            if (atomElement(c, "title")) {
                item.title = atomTitle(c);
            } else if (atomElement(c, "summary")) {
                summary = atomMarkup(c), summaryNode = c;
            } else if (atomElement(c, "content")) {
                if (!xmlHasProp(c, reinterpret_cast<const xmlChar*>("src")))
                    content = atomMarkup(c), contentNode = c;
            } else if (atomElement(c, "link")) {
                const std::string rel = attribute(c, "rel");
                if (item.link.empty() && (rel.empty() || rel == "alternate"))
                    item.link = resolved(c, attribute(c, "href"));
            } else if (atomElement(c, "author")) {
                for (const xmlNode* a = c->children; a; a = a->next)
                    if (atomElement(a, "name"))
                        item.author = text(a);
            } else if (atomElement(c, "updated") || (atom03(c) && named(c, "modified"))) {
                updated = text(c);
            } else if (atomElement(c, "published") || (atom03(c) && (named(c, "issued") || named(c, "created")))) {
                if (published.empty() || !named(c, "created"))
                    published = text(c);
            }
        }
        // The full content before the summary, as for RSS.
        const bool useContent = !blank(content);
        item.description = useContent ? content : summary;
        const xmlNode* body = useContent ? contentNode : summaryNode;
        item.description = resolveBodyUrls(item.description, nodeBase(body ? body : e));
        item.pubDate = rssDateFromAtom(!updated.empty() ? updated : published);
        m_feed.m_items.push_back(std::move(item));
    }

    std::string atomTitle(const xmlNode* e)
    {
        const std::string type = lowerAscii(trimmed(attribute(e, "type"), kBlanks));
        if (atom03(e)) {
            const std::string mode = lowerAscii(trimmed(attribute(e, "mode"), kBlanks));
            const bool html = type == "text/html" || type == "application/xhtml+xml";
            if (mode == "base64")
                return html ? htmlToText(base64Decoded(text(e))) : base64Decoded(text(e));
            return html && mode == "escaped" ? htmlToText(text(e)) : text(e);
        }
        return type == "html" ? htmlToText(text(e)) : text(e);
    }

    // Atom text constructs as HTML. Atom 1.0: "text" is escaped, "html" is
    // taken as it is, "xhtml" is the markup inside its wrapping div; other
    // text types are escaped; content of any other media type (a picture,
    // a document in base64) has nothing to show in a page of text and is
    // left out. Atom 0.3 names media types and writes the text in a "mode":
    // "xml" (inline markup, the default), "escaped" or "base64".
    std::string atomMarkup(const xmlNode* e)
    {
        const std::string type = lowerAscii(trimmed(attribute(e, "type"), kBlanks));
        if (atom03(e)) {
            const std::string mode = lowerAscii(trimmed(attribute(e, "mode"), kBlanks));
            if (mode == "escaped")
                return byMediaType(type, text(e));
            if (mode == "base64") {
                std::string decoded = base64Decoded(text(e));
                return utf8Shape(decoded).invalid == 0 ? byMediaType(type, decoded) : std::string();
            }
            if (type.empty() || type == "text/plain" || type == "text/html" || type == "application/xhtml+xml")
                return serialized(e->children);
            return byMediaType(type, text(e));
        }
        if (type.empty() || type == "text")
            return escapeHtmlText(text(e));
        if (type == "html")
            return text(e);
        if (type == "xhtml") {
            const xmlNode* div = e->children;
            while (div && div->type != XML_ELEMENT_NODE)
                div = div->next;
            return div ? serialized(div->children) : escapeHtmlText(text(e));
        }
        return byMediaType(type, text(e));
    }

    static std::string byMediaType(const std::string& type, const std::string& text)
    {
        if (type == "text/html" || type == "html" || type == "application/xhtml+xml" || type == "xhtml")
            return text;
        if (type.empty() || type == "text" || type.starts_with("text/") || type.ends_with("/xml")
            || type.ends_with("+xml"))
            return escapeHtmlText(text);
        return std::string();
    }

    // Nodes written back as markup, within the text budget.
    std::string serialized(xmlNode* first)
    {
        std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
        if (!buffer)
            return std::string();
        for (xmlNode* c = first; c; c = c->next)
            xmlNodeDump(buffer.get(), m_doc, c, 0, 0);
        const size_t length = static_cast<size_t>(xmlBufferLength(buffer.get()));
        if (length > m_budget)
            return std::string();
        m_budget -= length;
        return std::string(str(xmlBufferContent(buffer.get())), length);
    }

    // The base of a node: its xml:base, else the feed's address.
    std::string nodeBase(const xmlNode* e)
    {
        std::unique_ptr<xmlChar, decltype(xmlFree)> base(xmlNodeGetBase(m_doc, e), xmlFree);
        return base ? std::string(str(base.get())) : std::string();
    }

    // A link against the entry's base (xml:base, else the feed's address).
    std::string resolved(const xmlNode* e, const std::string& href)
    {
        if (href.empty())
            return href;
        return resolveUrl(nodeBase(e), href);
    }

    // The whole text content of a node: the text of all its descendants, with
    // internal entities expanded.
    std::string text(const xmlNode* node)
    {
        std::string out;
        appendText(node->children, out, 0);
        return out;
    }

    void appendText(const xmlNode* first, std::string& out, int entityLevel)
    {
        for (const xmlNode* n = first; n; n = n->next) {
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                if (!n->content)
                    break;
                const size_t length = std::strlen(str(n->content));
                if (length > m_budget)
                    return;
                m_budget -= length;
                out.append(str(n->content), length);
                break;
            }
            case XML_ELEMENT_NODE:
                appendText(n->children, out, entityLevel);
                break;
            case XML_ENTITY_REF_NODE: {
                const xmlEntity* entity = xmlGetDocEntity(m_doc, n->name);
                if (entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY && entityLevel < 8) {
                    if (entity->children)
                        appendText(entity->children, out, entityLevel + 1);
                    else if (entity->content && std::strlen(str(entity->content)) <= m_budget) {
                        m_budget -= std::strlen(str(entity->content));
                        out += str(entity->content);
                    }
                }
                break;
            }
            default:
                break;
            }
        }
    }

    CFeed& m_feed;
    xmlDoc* m_doc;
    size_t m_budget;
    int m_depth = 0;
};

FetchOptions CFeed::defaultFetchOptions()
{
    FetchOptions options;
    options.connectTimeout = std::chrono::seconds(10);
    options.totalTimeout = std::chrono::seconds(30);
    options.maxRedirects = 5;
    options.maxBytes = 8u << 20;
    return options;
}

namespace {

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// One reading of the document; the line and code of its last error are
// reported, whether or not a document came of it.
DocPtr readDocument(std::string_view bytes, const std::string& encoding, const std::string& baseUrl, int options,
                    int& errorLine, int& errorCode)
{
    errorLine = 0;
    errorCode = 0;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context)
        return DocPtr(nullptr, &xmlFreeDoc);
    // Read through callbacks rather than from memory: libxml2 would first copy
    // the whole document into a buffer of its own.
    struct Reader
    {
        std::string_view rest;
        static int read(void* context, char* buffer, int length)
        {
            auto& r = *static_cast<Reader*>(context);
            const size_t n = std::min(r.rest.size(), static_cast<size_t>(length));
            std::memcpy(buffer, r.rest.data(), n);
            r.rest.remove_prefix(n);
            return static_cast<int>(n);
        }
    } reader{bytes};
    // A character set chosen here overrides what the document declares.
    if (!encoding.empty())
        options |= XML_PARSE_IGNORE_ENC;
    DocPtr doc(xmlCtxtReadIO(context.get(), &Reader::read, nullptr, &reader,
                             baseUrl.empty() ? nullptr : baseUrl.c_str(), encoding.empty() ? nullptr : encoding.c_str(),
                             options),
               &xmlFreeDoc);
    if (const xmlError* e = xmlCtxtGetLastError(context.get()); e && e->code != XML_ERR_OK) {
        errorLine = e->line;
        errorCode = e->code;
    }
    return doc;
}

void walkDocument(CFeed& feed, xmlDoc* doc, size_t size)
{
    FeedWalker walker(feed, doc, 2 * size + (1u << 20));
    walker.walk(reinterpret_cast<xmlNode*>(doc));
}

// Why a download failed, in words for the page.
std::string fetchFailureText(const FetchResult& r)
{
    switch (r.failure) {
    case FetchFailure::BadUrl:
        return "地址不是http或https网址。";
    case FetchFailure::Connect:
        return "无法连接到服务器（找不到主机或连接被拒绝）。";
    case FetchFailure::Timeout:
        return "服务器在限定时间内没有响应。";
    case FetchFailure::TooManyRedirects:
        return "重定向次数太多。";
    case FetchFailure::TooLarge:
        return "RSS源太大。";
    case FetchFailure::HttpStatus:
        return "服务器返回HTTP状态" + std::to_string(r.status) + "。";
    case FetchFailure::Cancelled:
        return "下载已取消。";
    case FetchFailure::Tls:
        return "安全连接（TLS）失败。";
    case FetchFailure::Write:
    case FetchFailure::Network:
    case FetchFailure::None:
        break;
    }
    return "网络错误。";
}

} // namespace

CFeed::CFeed(const std::string& url, const NoticeSink& notice, const FetchOptions& options)
    : m_url(url)
{
    const FetchResult fetched = HttpFetch::get(url, options);
    if (!fetched.ok) {
        m_outcome = Outcome::FetchFailed;
        m_failure = fetchFailureText(fetched);
        if (notice)
            notice(kFetchFailedNotice + escapeHtml(url, kHtmlNotice));
        return;
    }
    if (!parse(fetched.body, fetched.contentType, fetched.effectiveUrl.empty() ? url : fetched.effectiveUrl) && notice)
        notice(kParseFailedNotice + escapeHtml(url, kHtmlNotice));
}

bool CFeed::parse(std::string_view bytes, std::string_view contentType, const std::string& baseUrl)
{
    m_source = CFeedSource();
    m_items.clear();
    m_outcome = Outcome::ParseFailed;
    m_recovered = false;
    m_failure = "内容不是RSS或Atom格式的XML。";
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    initXmlOnce();
    xmlSetGenericErrorFunc(nullptr, &ignoreError); // the handler is the thread's own
    const ParserInput input = parserInput(bytes, contentType);
    int line = 0;
    int error = 0;
    DocPtr doc = readDocument(input.bytes, input.encoding, baseUrl, kParseOptions, line, error);
    if (doc) {
        walkDocument(*this, doc.get(), input.bytes.size());
        m_outcome = Outcome::Parsed;
        return true;
    }
    // Ill-formed: read again the way feed readers do, with the HTML entity
    // names known and libxml2 recovering what it can, under the same limits
    // and with entities still never loaded. An entity loop (a "billion
    // laughs") is an attack, not a slip, and gets no second reading.
    const int strictLine = line;
    if (error != XML_ERR_ENTITY_LOOP && error != XML_ERR_NO_MEMORY) {
        const std::string mended = input.asciiCompatible ? withHtmlEntities(input.bytes) : input.bytes;
        doc = readDocument(mended, input.encoding, baseUrl, kParseOptions | XML_PARSE_RECOVER, line, error);
        if (doc) {
            walkDocument(*this, doc.get(), mended.size());
            if (!m_items.empty()) {
                m_outcome = Outcome::Parsed;
                m_recovered = true;
                return true;
            }
            m_source = CFeedSource();
        }
    }
    if (strictLine > 0)
        m_failure = "内容不是RSS或Atom格式的XML（第" + std::to_string(strictLine) + "行有错误）。";
    return false;
}

} // namespace morvia
