/*
 * Resolves a reference against an absolute base address. resolveUrl trims and cleans the reference
 * and hands back the original text for the cases it leaves alone. Otherwise split breaks base and
 * reference into the five RFC 3986 parts, the target path is chosen by the section 5.2 cases and
 * cleaned by removeDotSegments, and compose joins the parts. The parts are views into the base and
 * the cleaned copy; nothing is shared between calls.
 */
#include "core/net/UrlResolve.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <algorithm>

namespace morvia {
namespace {

bool alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an address ("http"), or "" when it has none.
std::string_view schemeOf(std::string_view url)
{
    // A scheme is a letter, then letters, digits, "+", "-" or ".", ending at the first ":";
    // "mailto:x" gives "mailto", while "1a:x" or text with no ":" gives "".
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
    // The fragment is cut first so a "?" inside it stays in the fragment, and the query next so a
    // "/" inside it cannot end the authority; "//h/p?q#f" gives authority "h", path "/p", query
    // "q", fragment "f".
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
        // The authority runs to the first "/" after "//", or to the end; the path keeps that
        // leading "/".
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
        // Worked example: "/a/b/../c/./d" copies "/a" and "/b", then "/../" drops "/b", "/c" is
        // copied, "/./" shrinks to "/", giving "/a/c/d".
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
            // Erasing from the last "/" drops the last segment with its slash; with none left,
            // ".." above the root empties out and goes no higher.
            const size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Searching from 1 keeps the segment's own leading "/" with it.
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

} // namespace

bool hasUrlScheme(std::string_view url)
{
    return !schemeOf(url).empty();
}

std::string resolveUrl(std::string_view base, std::string_view reference)
{
    const std::string_view baseScheme = schemeOf(base);
    constexpr std::string_view blanks = " \t\n\r\f\v";
    std::string ref(trimmed(reference, blanks));
    std::erase_if(ref, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    // These cases return the reference exactly as given, not the trimmed copy.
    if (baseScheme.empty() || ref.empty() || ref[0] == '#' || !schemeOf(ref).empty())
        return std::string(reference);
    const bool web = equalsIgnoringAsciiCase(baseScheme, "http") || equalsIgnoringAsciiCase(baseScheme, "https");
    if (web)
        std::replace(ref.begin(), ref.end(), '\\', '/');

    const UrlParts b = split(base);
    const UrlParts r = split(ref);
    // A reference such as "//host/x" keeps only the base's scheme.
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

} // namespace morvia
