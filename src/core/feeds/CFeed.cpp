#include "core/feeds/CFeed.h"

#include "core/feeds/FeedText.h"
#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace morvia {
namespace {

constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";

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

bool atomElement(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href
           && std::strcmp(str(node->ns->href), kAtomNamespace) == 0 && named(node, name);
}

std::string attribute(const xmlNode* node, const char* name)
{
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)),
                                                      xmlFree);
    return value ? std::string(str(value.get())) : std::string();
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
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

// The character set to read the document with, or "" to let libxml2 decide
// from the byte order mark and the XML declaration. A declaration in the
// Chinese family is widened to GB18030; a document that declares nothing
// takes the charset of the answer's Content-Type.
std::string encodingFor(std::string_view bytes, std::string_view contentType)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 2) == "\xFF\xFE")
        return "";
    auto valueAfter = [](std::string_view text, std::string_view key) -> std::string {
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
    };
    std::string declared;
    if (bytes.substr(0, 5) == "<?xml") {
        const size_t end = bytes.find("?>");
        if (end != std::string_view::npos && end < 1024)
            declared = valueAfter(bytes.substr(0, end), "encoding");
    }
    if (!declared.empty()) {
        const std::string widened = widenedCharset(declared);
        return widened != declared ? widened : "";
    }
    std::string charset = valueAfter(contentType, "charset");
    if (charset.empty())
        return "";
    charset = widenedCharset(charset);
    return knownCharset(charset) ? charset : "";
}

// HTML of an Atom "html" title to plain text: tags dropped, references decoded.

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
        for (const xmlNode* c = e->children; c; c = c->next) {
            if (!plainElement(c))
                continue;
            if (named(c, "title"))
                item.title = text(c);
            else if (named(c, "description"))
                item.description = text(c);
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
        }
        m_feed.m_items.push_back(std::move(item));
    }

    void readAtomEntry(const xmlNode* e)
    {
        CFeedItem item;
        std::string summary, content, updated, published;
        for (const xmlNode* c = e->children; c; c = c->next) {
            if (atomElement(c, "title")) {
                item.title = attribute(c, "type") == "html" ? htmlToText(text(c)) : text(c);
            } else if (atomElement(c, "summary")) {
                summary = atomMarkup(c);
            } else if (atomElement(c, "content")) {
                if (!xmlHasProp(c, reinterpret_cast<const xmlChar*>("src")))
                    content = atomMarkup(c);
            } else if (atomElement(c, "link")) {
                const std::string rel = attribute(c, "rel");
                if (item.link.empty() && (rel.empty() || rel == "alternate"))
                    item.link = resolved(c, attribute(c, "href"));
            } else if (atomElement(c, "author")) {
                for (const xmlNode* a = c->children; a; a = a->next)
                    if (atomElement(a, "name"))
                        item.author = text(a);
            } else if (atomElement(c, "updated")) {
                updated = text(c);
            } else if (atomElement(c, "published")) {
                published = text(c);
            }
        }
        item.description = !summary.empty() ? summary : content;
        item.pubDate = rssDateFromAtom(!updated.empty() ? updated : published);
        m_feed.m_items.push_back(std::move(item));
    }

    // Atom text constructs as HTML: "text" is escaped, "html" is taken as it
    // is, "xhtml" is the markup inside its wrapping div.
    std::string atomMarkup(const xmlNode* e)
    {
        const std::string type = attribute(e, "type");
        if (type == "html")
            return text(e);
        if (type != "xhtml")
            return escapeHtmlText(text(e));
        const xmlNode* div = e->children;
        while (div && div->type != XML_ELEMENT_NODE)
            div = div->next;
        if (!div)
            return escapeHtmlText(text(e));
        std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
        if (!buffer)
            return std::string();
        for (xmlNode* c = div->children; c; c = c->next)
            xmlNodeDump(buffer.get(), m_doc, c, 0, 0);
        const size_t length = static_cast<size_t>(xmlBufferLength(buffer.get()));
        if (length > m_budget)
            return std::string();
        m_budget -= length;
        return std::string(str(xmlBufferContent(buffer.get())), length);
    }

    // A link against the entry's base (xml:base, else the feed's address).
    std::string resolved(const xmlNode* e, const std::string& href)
    {
        if (href.empty())
            return href;
        std::unique_ptr<xmlChar, decltype(xmlFree)> base(xmlNodeGetBase(m_doc, e), xmlFree);
        if (!base)
            return href;
        std::unique_ptr<xmlChar, decltype(xmlFree)> full(
            xmlBuildURI(reinterpret_cast<const xmlChar*>(href.c_str()), base.get()), xmlFree);
        return full ? std::string(str(full.get())) : href;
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

CFeed::CFeed(const std::string& url, const NoticeSink& notice, const FetchOptions& options)
{
    const FetchResult fetched = HttpFetch::get(url, options);
    if (!fetched.ok) {
        m_outcome = Outcome::FetchFailed;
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
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    initXmlOnce();
    const std::string encoding = encodingFor(bytes, contentType);
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context)
        return false;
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
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlCtxtReadIO(context.get(), &Reader::read, nullptr, &reader, baseUrl.empty() ? nullptr : baseUrl.c_str(),
                      encoding.empty() ? nullptr : encoding.c_str(), kParseOptions),
        &xmlFreeDoc);
    if (!doc)
        return false;
    FeedWalker walker(*this, doc.get(), 2 * bytes.size() + (1u << 20));
    walker.walk(reinterpret_cast<xmlNode*>(doc.get()));
    m_outcome = Outcome::Parsed;
    return true;
}

} // namespace morvia
