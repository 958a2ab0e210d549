#include "core/feeds/FeedMarkup.h"

#include "core/text/Encoding.h"
#include "core/text/Escape.h"

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace morvia {
namespace {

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

std::string resolveBodyUrls(std::string_view html, std::string_view base)
{
    if (!hasUrlScheme(base) || !mayHoldRelativeAddress(html))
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
