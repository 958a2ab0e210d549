#include "core/text/HtmlFilter.h"

#include "core/text/Encoding.h"

#include <strings.h>

#include <optional>
#include <vector>

namespace morvia {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Elements whose content the browser reads as raw text up to their end tag:
// the whole element goes.
bool removesWithContent(const std::string& name)
{
    return name == "script" || name == "iframe" || name == "noembed" || name == "noframes" || name == "xmp";
}

bool removesTag(const std::string& name)
{
    return name == "frame" || name == "frameset" || name == "object" || name == "embed" || name == "base"
           || name == "applet";
}

// The scheme of an attribute value as a browser resolves it: character
// references decoded, blanks and control characters dropped, lower case.
std::string urlScheme(std::string_view value)
{
    std::string decoded = fromCharRefs(value);
    static const std::pair<const char*, const char*> named[] = {
        {"&colon;", ":"}, {"&tab;", ""}, {"&newline;", ""}, {"&amp;", "&"}};
    std::string l = lower(decoded);
    for (const auto& [from, to] : named)
        l = replaceAll(l, from, to);
    std::string compact;
    for (char c : l)
        if (static_cast<unsigned char>(c) > 0x20)
            compact.push_back(c);
    size_t colon = compact.find(':');
    return colon == std::string::npos ? std::string() : compact.substr(0, colon);
}

struct Attribute
{
    size_t begin; // offset of the attribute's first byte in the tag
    size_t end;   // one past its last byte
    size_t valueBegin = 0; // the value's bytes (without quotes)
    size_t valueEnd = 0;
    std::string name;
    std::string value;
};

struct Tag
{
    bool endTag = false;
    std::string name;
    std::vector<Attribute> attributes;
    size_t length = 0;     // bytes of the whole tag
    bool complete = false; // a closing ">" was found
};

// Tokenises the tag starting at s[0] == '<' the way an HTML parser does.
Tag readTag(std::string_view s)
{
    Tag tag;
    size_t i = 1;
    if (i < s.size() && s[i] == '/') {
        tag.endTag = true;
        ++i;
    }
    size_t nameStart = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != '/' && s[i] != '>')
        ++i;
    tag.name = lower(s.substr(nameStart, i - nameStart));
    while (i < s.size()) {
        while (i < s.size() && (isSpace(s[i]) || s[i] == '/'))
            ++i;
        if (i >= s.size())
            break;
        if (s[i] == '>') {
            tag.complete = true;
            ++i;
            break;
        }
        Attribute a;
        a.begin = i;
        size_t n = i;
        // A name may start with "=" (the parser then takes it as a name character).
        ++i;
        while (i < s.size() && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=')
            ++i;
        a.name = lower(s.substr(n, i - n));
        size_t afterName = i;
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && isSpace(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                size_t v = i;
                while (i < s.size() && s[i] != q)
                    ++i;
                a.value = std::string(s.substr(v, i - v));
                a.valueBegin = v;
                a.valueEnd = i;
                if (i < s.size())
                    ++i;
            } else {
                size_t v = i;
                while (i < s.size() && !isSpace(s[i]) && s[i] != '>')
                    ++i;
                a.value = std::string(s.substr(v, i - v));
                a.valueBegin = v;
                a.valueEnd = i;
            }
            a.end = i;
        } else {
            a.end = afterName;
            i = afterName;
        }
        tag.attributes.push_back(std::move(a));
    }
    tag.length = i;
    return tag;
}

// Finds the end of a raw-text element: "</name" followed by a blank, "/" or
// ">", ignoring case. Returns the offset after its ">", or npos.
size_t rawTextEnd(std::string_view s, size_t from, const std::string& name)
{
    size_t i = from;
    while (true) {
        size_t lt = s.find("</", i);
        if (lt == std::string_view::npos)
            return std::string_view::npos;
        size_t n = lt + 2;
        if (n + name.size() <= s.size() && strncasecmp(s.data() + n, name.data(), name.size()) == 0) {
            size_t after = n + name.size();
            if (after >= s.size() || isSpace(s[after]) || s[after] == '/' || s[after] == '>') {
                size_t gt = s.find('>', after);
                return gt == std::string_view::npos ? s.size() : gt + 1;
            }
        }
        i = lt + 2;
    }
}

bool attributeIsActive(const Tag& tag, const Attribute& a)
{
    if (a.name.size() > 2 && a.name[0] == 'o' && a.name[1] == 'n')
        return true;
    const std::string scheme = urlScheme(a.value);
    if (scheme == "javascript" || scheme == "vbscript")
        return true;
    if (scheme == "morvia")
        return !(tag.name == "a" && a.name == "href");
    return false;
}

} // namespace

std::string filterActiveContent(std::string_view html)
{
    if (html.find('<') == std::string_view::npos)
        return std::string(html);
    std::string out;
    out.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(html.substr(i));
            break;
        }
        out.append(html.substr(i, lt - i));
        i = lt;
        bool startsTag = lt + 1 < html.size()
                         && (isAlpha(html[lt + 1]) || (html[lt + 1] == '/' && lt + 2 < html.size() && isAlpha(html[lt + 2])));
        if (!startsTag) {
            out.push_back('<');
            ++i;
            continue;
        }
        std::string_view rest = html.substr(lt);
        Tag tag = readTag(rest);
        if (removesWithContent(tag.name)) {
            if (tag.endTag) {
                i += tag.length;
                continue;
            }
            size_t end = rawTextEnd(html, lt + tag.length, tag.name);
            i = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        if (removesTag(tag.name)) {
            i += tag.length;
            continue;
        }
        if (tag.name == "meta" && !tag.endTag) {
            bool refresh = false;
            for (const auto& a : tag.attributes)
                if (a.name == "http-equiv" && lower(a.value).find("refresh") != std::string::npos)
                    refresh = true;
            if (refresh) {
                i += tag.length;
                continue;
            }
        }
        // Attribute values are filtered as markup too: a browser may read
        // what looks like a value here as tags (after a raw-text element or a
        // comment ends inside it), so nothing active may hide in one.
        std::vector<std::optional<std::string>> values(tag.attributes.size());
        bool changed = false;
        for (size_t k = 0; k < tag.attributes.size(); ++k) {
            const auto& a = tag.attributes[k];
            if (attributeIsActive(tag, a)) {
                changed = true;
            } else if (a.value.find('<') != std::string::npos) {
                std::string filtered = filterActiveContent(a.value);
                if (filtered != a.value) {
                    values[k] = std::move(filtered);
                    changed = true;
                }
            }
        }
        if (!changed) {
            out.append(rest.substr(0, tag.length));
        } else {
            size_t pos = 0;
            for (size_t k = 0; k < tag.attributes.size(); ++k) {
                const auto& a = tag.attributes[k];
                if (attributeIsActive(tag, a)) {
                    out.append(rest.substr(pos, a.begin - pos));
                    pos = a.end;
                } else if (values[k]) {
                    out.append(rest.substr(pos, a.valueBegin - pos));
                    out.append(*values[k]);
                    pos = a.valueEnd;
                }
            }
            out.append(rest.substr(pos, tag.length - pos));
        }
        i += tag.length;
    }
    return out;
}

} // namespace morvia
