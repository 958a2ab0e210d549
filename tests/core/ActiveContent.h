/*
 * Parses a whole page with gumbo and visits every node once, using an explicit stack. It reports
 * four kinds of findings: listed element names; attributes beginning with "on"; http-equiv; and
 * URL attributes whose browser-read scheme is anything other than http, https or mailto. Two
 * exceptions are let through: raster image data URLs in an img src, and morvia links in an HTML a
 * href. Each finding is one readable line, so a failing test can print them. The parse tree is
 * freed before the findings are returned.
 */
#pragma once
// Test helper: what in a whole page would run, navigate by itself or load a
// private link, judged on the page as an HTML5 parser builds it (character
// references decoded, URLs read as a browser reads them). Independent of the
// sanitizer's own tables: it lists what is active, not what is allowed.

#include "core/text/Escape.h"
#include <gumbo.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morvia::test {

// Only the bytes A–Z change. Every other byte, including the bytes of UTF-8 sequences, passes
// through as it is.
inline std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The scheme a browser finds in an attribute value: C0 controls and blanks
// trimmed, tabs and line breaks removed, then letters up to ":".
inline std::string browserScheme(std::string_view value)
{
    // Example: " \tJava\nScript:alert(1)" loses its leading space and tab to the trim. The inner
    // newline is then removed, leaving "JavaScript:alert(1)", and the letters before ":" give
    // "javascript".
    std::string url;
    size_t b = 0, e = value.size();
    while (b < e && static_cast<unsigned char>(value[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(value[e - 1]) <= 0x20)
        --e;
    for (size_t i = b; i < e; ++i)
        if (value[i] != '\t' && value[i] != '\n' && value[i] != '\r')
            url.push_back(value[i]);
    // The first character must be a letter; later ones may also be a digit, "+", "-" or ".". Any
    // other character before ":" means a relative URL, as in "./a:b". That case, a leading ":",
    // and a value with no ":" at all all return an empty scheme.
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return i ? lowerAscii(url.substr(0, i)) : std::string();
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                        || (i && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::string();
    }
    return std::string();
}

// One line per finding; empty when the page is inert.
inline std::vector<std::string> activeContent(const std::string& page)
{
    // Names are compared in lower case, since both ways of getting a name below produce lower
    // case.
    static const char* const activeElements[] = {
        "script",       "iframe",  "frame",    "frameset",      "object",  "embed", "applet",        "base",
        "meta",         "link",    "noscript", "template",      "animate", "set",   "animatemotion", "animatetransform",
        "animatecolor", "handler", "listener", "foreignobject", "portal",  "math"};
    // These names are compared with the lowered attribute name. The "xlink:href" entry also
    // matches an attribute named plain "href".
    static const char* const urlAttributes[] = {"href",   "src",        "action", "formaction", "data",   "background",
                                                "poster", "codebase",   "cite",   "longdesc",   "lowsrc", "dynsrc",
                                                "srcdoc", "xlink:href", "to",     "from",       "values", "by",
                                                "ping",   "manifest",   "icon"};
    std::vector<std::string> found;
    // gumbo builds a tree from any input, the way a browser would. The output is owned by gumbo
    // until gumbo_destroy_output at the end.
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    // A stack rather than recursion means deep nesting cannot exhaust the call stack. Findings
    // therefore come out in stack order, not in document order.
    std::vector<GumboNode*> stack{out->document};
    while (!stack.empty()) {
        GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        // The document node has no element data; only its children are walked. Text, comment and
        // whitespace nodes have neither, so the goto skips them.
        if (node->type == GUMBO_NODE_DOCUMENT)
            children = &node->v.document.children;
        // Template elements carry the same element data as other elements, so their attributes and
        // children are checked too.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            goto next;
        {
            const GumboElement& e = node->v.element;
            children = &e.children;
            std::string name;
            // A known tag gets gumbo's normalized name. For an unknown one,
            // gumbo_tag_from_original_text trims the raw tag text down to its bare name, which is
            // then lowered. With no original text, the name stays empty and matches no entry.
            if (e.tag != GUMBO_TAG_UNKNOWN) {
                name = gumbo_normalized_tagname(e.tag);
            } else if (e.original_tag.length) {
                GumboStringPiece p = e.original_tag;
                gumbo_tag_from_original_text(&p);
                name = lowerAscii(std::string_view(p.data, p.length));
            }
            for (const char* a : activeElements)
                if (name == a)
                    found.push_back("element <" + name + ">");
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                const std::string an = lowerAscii(a->name);
                // Any attribute named "on" plus at least one more character counts, such as
                // onerror or onclick; a bare "on" does not.
                if (an.size() > 2 && an[0] == 'o' && an[1] == 'n')
                    found.push_back("event attribute " + an + " on <" + name + ">");
                if (an == "http-equiv")
                    found.push_back("http-equiv on <" + name + ">");
                for (const char* u : urlAttributes) {
                    if (an != u && !(std::strcmp(u, "xlink:href") == 0 && an == "href"))
                        continue;
                    // gumbo has already decoded character references in a->value, so the scheme is
                    // read just as a browser would read it.
                    const std::string scheme = browserScheme(a->value);
                    const std::string v = lowerAscii(a->value);
                    // Only an img src whose lowered, untrimmed value starts with one of the four
                    // image types passes. Any other data URL is reported, including one with
                    // leading blanks.
                    const bool pictureData = scheme == "data" && name == "img" && an == "src"
                                             && (v.find("data:image/png") == 0 || v.find("data:image/jpeg") == 0
                                                 || v.find("data:image/gif") == 0 || v.find("data:image/webp") == 0);
                    // morvia links pass only as the href of an a element in the HTML namespace;
                    // the same link inside SVG or MathML is reported.
                    const bool privateLink =
                        scheme == "morvia" && name == "a" && an == "href" && e.tag_namespace == GUMBO_NAMESPACE_HTML;
                    // An empty scheme means a relative URL, which is never reported.
                    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "mailto" && !pictureData
                        && !privateLink)
                        found.push_back(an + "=\"" + a->value + "\" (" + scheme + ") on <" + name + ">");
                }
            }
        }
    next:
        if (children)
            for (unsigned i = 0; i < children->length; ++i)
                stack.push_back(static_cast<GumboNode*>(children->data[i]));
    }
    // The findings are copies of strings, so they remain valid after the tree is freed.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return found;
}

} // namespace morvia::test
