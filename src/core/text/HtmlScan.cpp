/*
 * Finds the elements written in an HTML fragment by letting gumbo parse it behind a fixed prefix,
 * then walking the tree and keeping only elements whose start tag lies in the fragment's own
 * bytes. Attribute positions become offsets into the fragment, so a caller can build HtmlEdit
 * ranges from them, splice new text in with applyHtmlEdits and write values with
 * quotedAttributeValue. Each call parses afresh and shares no state.
 */
#include "core/text/HtmlScan.h"
#include "core/text/Escape.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace morvia {
namespace {

// Parsed behind this text, the fragment sits where a body sits in our pages:
// in the body, inside a block, after content.
constexpr std::string_view kContext = "<body><br><div>";

struct OutputDeleter
{
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace

const HtmlAttribute* HtmlElement::attribute(std::string_view name) const
{
    for (const HtmlAttribute& a : attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::vector<HtmlElement> scanHtml(std::string_view html)
{
    std::string buffer;
    buffer.reserve(kContext.size() + html.size());
    buffer.append(kContext);
    buffer.append(html);
    // The tree's string pieces point into buffer, so buffer must outlive output, which is declared
    // after it and destroyed first; positions are rebased by skip, the prefix length of 15, so a
    // name at buffer offset 20 gets begin 5.
    const char* base = buffer.data();
    const size_t skip = kContext.size();

    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    std::unique_ptr<GumboOutput, OutputDeleter> output(gumbo_parse_with_options(&options, base, buffer.size()));

    std::vector<HtmlElement> elements;
    std::unordered_map<const GumboNode*, int> index;
    // Clones the parser makes of an element point at the same source tag.
    std::unordered_map<const char*, bool> seenTags;
    // Depth first in document order, without recursion (bodies nest deeply).
    std::vector<const GumboNode*> stack{output->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& e = node->v.element;
            children = &e.children;
            // A start tag counts only when its text lies past the prefix (the prefix's own div
            // never does), the parser did not insert it, and its source pointer is new: a clone
            // the parser makes of an element shares that pointer and is skipped.
            const bool written = e.original_tag.length > 0 && e.original_tag.data >= base + skip
                                 && !(node->parse_flags & GUMBO_INSERTION_BY_PARSER)
                                 && seenTags.emplace(e.original_tag.data, true).second;
            if (written) {
                HtmlElement out;
                // Tags gumbo does not know take their name from the source text, lower-cased.
                out.tag = e.tag == GUMBO_TAG_UNKNOWN ? [&] {
                    GumboStringPiece name = e.original_tag;
                    gumbo_tag_from_original_text(&name);
                    return lowerAscii(std::string_view(name.data, name.length));
                }()
                                                     : std::string(gumbo_normalized_tagname(e.tag));
                // A parent that was not recorded, such as the implied body or the prefix's div,
                // leaves parent at -1.
                if (auto it = index.find(node->parent); it != index.end())
                    out.parent = it->second;
                for (unsigned i = 0; i < e.attributes.length; ++i) {
                    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                    // An attribute whose name has no source text inside the fragment has no range
                    // to give, so it is left out.
                    if (!a->original_name.data || a->original_name.data < base + skip)
                        continue;
                    HtmlAttribute attr;
                    attr.name = lowerAscii(a->name);
                    attr.value = a->value ? a->value : "";
                    // Example: <a href="x"> at offset 0 gives begin 3, end 11 and value range
                    // [8,11) with its quotes; a bare attribute such as disabled gets an empty
                    // value range at its end.
                    attr.begin = static_cast<size_t>(a->original_name.data - base) - skip;
                    attr.end = attr.begin + a->original_name.length;
                    if (a->original_value.length > 0 && a->original_value.data) {
                        attr.valueBegin = static_cast<size_t>(a->original_value.data - base) - skip;
                        attr.valueEnd = attr.valueBegin + a->original_value.length;
                        attr.end = attr.valueEnd;
                    } else {
                        attr.valueBegin = attr.valueEnd = attr.end;
                    }
                    out.attributes.push_back(std::move(attr));
                }
                index[node] = static_cast<int>(elements.size());
                elements.push_back(std::move(out));
            }
        }
        // Children go on the stack last first, so the first child is popped next and the output
        // stays in document order.
        if (children)
            for (unsigned i = children->length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    return elements;
}

std::string applyHtmlEdits(std::string_view html, std::vector<HtmlEdit> edits)
{
    // Stable sorting keeps edits with the same begin in the caller's order: an insertion [3,3)
    // followed by a replacement [3,5) both apply, but [2,5) followed by [4,6) drops the second.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const HtmlEdit& a, const HtmlEdit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(html.size() + 64 * edits.size());
    size_t at = 0;
    for (const HtmlEdit& e : edits) {
        if (e.begin < at || e.end < e.begin || e.end > html.size())
            continue;
        out.append(html.substr(at, e.begin - at));
        out.append(e.text);
        at = e.end;
    }
    out.append(html.substr(at));
    return out;
}

// Inside double quotes only & and " need references for the parser to read the value back as it
// was: a"b&c becomes "a&quot;b&amp;c".
std::string quotedAttributeValue(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace morvia
