#include "core/net/UrlResolve.h"

namespace morvia {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// The five components of a reference; a component's presence matters
// ("http://a/b?" has an empty query, "http://a/b" none).
struct UrlParts
{
    std::string_view scheme;
    std::string_view authority;
    std::string_view path;
    std::string_view query;
    std::string_view fragment;
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    bool hasFragment = false;
};

UrlParts split(std::string_view s)
{
    UrlParts p;
    if (hasUrlScheme(s)) {
        const size_t colon = s.find(':');
        p.scheme = s.substr(0, colon);
        p.hasScheme = true;
        s.remove_prefix(colon + 1);
    }
    if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = s.substr(hash + 1);
        p.hasFragment = true;
        s = s.substr(0, hash);
    }
    if (const size_t question = s.find('?'); question != std::string_view::npos) {
        p.query = s.substr(question + 1);
        p.hasQuery = true;
        s = s.substr(0, question);
    }
    if (s.substr(0, 2) == "//") {
        s.remove_prefix(2);
        const size_t slash = s.find('/');
        p.authority = s.substr(0, slash);
        p.hasAuthority = true;
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
    }
    p.path = s;
    return p;
}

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
            const size_t next = in.find('/', in.front() == '/' ? 1 : 0);
            const std::string_view segment = in.substr(0, next);
            out.append(segment);
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

std::string merge(const UrlParts& base, std::string_view path)
{
    if (base.hasAuthority && base.path.empty())
        return "/" + std::string(path);
    const size_t slash = base.path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

} // namespace

bool hasUrlScheme(std::string_view url)
{
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (url.empty() || !alpha(url[0]))
        return false;
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return true;
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return false;
}

std::string resolveUrl(std::string_view baseText, std::string_view reference)
{
    reference = trimmed(reference);
    baseText = trimmed(baseText);
    if (hasUrlScheme(reference) || !hasUrlScheme(baseText))
        return std::string(reference);

    // Browsers read a backslash in a hierarchical address as a slash.
    std::string ref(reference);
    for (char& c : ref)
        if (c == '\\')
            c = '/';
    const UrlParts b = split(baseText);
    const UrlParts r = split(ref);

    UrlParts t;
    std::string path;
    if (r.hasAuthority) {
        t.authority = r.authority;
        t.hasAuthority = true;
        path = removeDotSegments(r.path);
        t.query = r.query;
        t.hasQuery = r.hasQuery;
    } else {
        t.authority = b.authority;
        t.hasAuthority = b.hasAuthority;
        if (r.path.empty()) {
            path = std::string(b.path);
            t.query = r.hasQuery ? r.query : b.query;
            t.hasQuery = r.hasQuery || b.hasQuery;
        } else {
            path = removeDotSegments(r.path.front() == '/' ? std::string(r.path) : merge(b, r.path));
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        }
    }

    std::string out(b.scheme);
    out += ':';
    if (t.hasAuthority) {
        out += "//";
        out.append(t.authority);
    }
    out += path;
    if (t.hasQuery) {
        out += '?';
        out.append(t.query);
    }
    if (r.hasFragment) {
        out += '#';
        out.append(r.fragment);
    }
    return out;
}

} // namespace morvia
