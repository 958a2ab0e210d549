#include "core/feeds/FeedMarkup.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace morvia {
namespace {

bool alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an address ("http"), or "" when it has none.
std::string_view schemeOf(std::string_view url)
{
    if (url.empty() || !alpha(url[0]))
        return {};
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return url.substr(0, i);
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

// The five parts of RFC 3986, appendix B.
struct UrlParts
{
    std::string_view scheme, authority, path, query, fragment;
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
};

UrlParts split(std::string_view url)
{
    UrlParts p;
    p.scheme = schemeOf(url);
    if (!p.scheme.empty())
        url.remove_prefix(p.scheme.size() + 1);
    if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
        p.hasFragment = true;
        p.fragment = url.substr(hash + 1);
        url = url.substr(0, hash);
    }
    if (const size_t question = url.find('?'); question != std::string_view::npos) {
        p.hasQuery = true;
        p.query = url.substr(question + 1);
        url = url.substr(0, question);
    }
    if (url.substr(0, 2) == "//") {
        p.hasAuthority = true;
        const size_t slash = url.find('/', 2);
        p.authority = url.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    p.path = url;
    return p;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in)
{
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../")
            in.remove_prefix(3);
        else if (in.substr(0, 2) == "./")
            in.remove_prefix(2);
        else if (in.substr(0, 3) == "/./")
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const size_t next = in.find('/', 1);
            const size_t n = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, n));
            in.remove_prefix(n);
        }
    }
    return out;
}

std::string compose(std::string_view scheme, bool hasAuthority, std::string_view authority, std::string_view path,
                    bool hasQuery, std::string_view query, bool hasFragment, std::string_view fragment)
{
    std::string out(scheme);
    out += ':';
    if (hasAuthority) {
        out += "//";
        out += authority;
    }
    out += path;
    if (hasQuery) {
        out += '?';
        out += query;
    }
    if (hasFragment) {
        out += '#';
        out += fragment;
    }
    return out;
}

bool urlAttribute(const char* name)
{
    const std::string n = lowerAscii(name);
    return n == "href" || n == "src" || n == "background" || n == "cite";
}

// True when some href, src, background or cite in the text may hold an
// address that is not absolute: every place where one of those names is
// followed by "=" is looked at, inside a tag or not, so a false "no" cannot
// happen; a false "yes" only costs the full parse.
bool mayHoldRelativeAddress(std::string_view html)
{
    const std::string lower = lowerAscii(html);
    for (std::string_view name : {"href", "src", "background", "cite"}) {
        for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
            size_t k = at + name.size();
            auto skipBlanks = [&] {
                while (k < lower.size()
                       && (lower[k] == ' ' || lower[k] == '\t' || lower[k] == '\n' || lower[k] == '\r'
                           || lower[k] == '\f'))
                    ++k;
            };
            skipBlanks();
            if (k >= lower.size() || lower[k] != '=')
                continue;
            ++k;
            skipBlanks();
            if (k < lower.size() && (lower[k] == '"' || lower[k] == '\''))
                ++k;
            const std::string_view value = std::string_view(lower).substr(k);
            if (!value.starts_with("http://") && !value.starts_with("https://") && !value.starts_with("#"))
                return true;
        }
    }
    return false;
}

struct Edit
{
    size_t at;
    size_t length;
    std::string text;
};

} // namespace

std::string resolveUrl(std::string_view base, std::string_view reference)
{
    const std::string_view baseScheme = schemeOf(base);
    constexpr std::string_view blanks = " \t\n\r\f\v";
    std::string ref(trimmed(reference, blanks));
    std::erase_if(ref, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    if (baseScheme.empty() || ref.empty() || ref[0] == '#' || !schemeOf(ref).empty())
        return std::string(reference);
    const bool web = equalsIgnoringAsciiCase(baseScheme, "http") || equalsIgnoringAsciiCase(baseScheme, "https");
    if (web)
        std::replace(ref.begin(), ref.end(), '\\', '/');

    const UrlParts b = split(base);
    const UrlParts r = split(ref);
    if (r.hasAuthority)
        return compose(b.scheme, true, r.authority, removeDotSegments(r.path), r.hasQuery, r.query, r.hasFragment,
                       r.fragment);
    std::string path;
    bool hasQuery = r.hasQuery;
    std::string_view query = r.query;
    if (r.path.empty()) {
        path = b.path;
        if (!r.hasQuery) {
            hasQuery = b.hasQuery;
            query = b.query;
        }
    } else if (r.path[0] == '/') {
        path = removeDotSegments(r.path);
    } else {
        // Merge (section 5.2.3): the base path up to its last "/".
        std::string merged;
        if (b.hasAuthority && b.path.empty())
            merged = "/";
        else if (const size_t slash = b.path.rfind('/'); slash != std::string_view::npos)
            merged = std::string(b.path.substr(0, slash + 1));
        merged += r.path;
        path = removeDotSegments(merged);
    }
    if (web && b.hasAuthority && path.empty())
        path = "/";
    return compose(b.scheme, b.hasAuthority, b.authority, path, hasQuery, query, r.hasFragment, r.fragment);
}

std::string resolveBodyUrls(std::string_view html, std::string_view base)
{
    if (schemeOf(base).empty() || !mayHoldRelativeAddress(html))
        return std::string(html);
    // Parsed as the browser parses the page the body goes into, so that what
    // is rewritten is exactly what the browser would take as an attribute.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!output)
        return std::string(html);
    std::vector<Edit> edits;
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& e = node->v.element;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            const GumboStringPiece& raw = a->original_value;
            if (!urlAttribute(a->name) || raw.length == 0 || raw.data < html.data()
                || raw.data + raw.length > html.data() + html.size())
                continue;
            std::string absolute = resolveUrl(base, a->value);
            if (absolute == a->value)
                continue;
            edits.push_back({static_cast<size_t>(raw.data - html.data()), raw.length,
                             "\"" + escapeHtml(absolute, kHtmlAttribute) + "\""});
        }
        for (unsigned i = 0; i < e.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[i]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if (edits.empty())
        return std::string(html);
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.at < y.at; });
    std::string out;
    out.reserve(html.size() + 64 * edits.size());
    size_t done = 0;
    for (const Edit& edit : edits) {
        if (edit.at < done)
            continue; // two attributes never share bytes; be safe if they seem to
        out.append(html.substr(done, edit.at - done));
        out += edit.text;
        done = edit.at + edit.length;
    }
    out.append(html.substr(done));
    return out;
}

} // namespace morvia
