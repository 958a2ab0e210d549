#pragma once
// The elements of an HTML fragment as the browser's parser builds them, with
// the byte ranges of their attributes in the source, so that a caller can
// rewrite single attribute values and leave every other byte alone. The
// fragment is read the way pages show it: in the body, inside a block.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

struct HtmlAttribute
{
    std::string name;      // lower case
    std::string value;     // character references decoded
    size_t begin = 0;      // the attribute's first byte (its name)
    size_t end = 0;        // one past its last byte (the value's closing quote)
    size_t valueBegin = 0; // the value as written, quotes included;
    size_t valueEnd = 0;   // valueBegin == valueEnd when it has none
};

struct HtmlElement
{
    std::string tag; // lower case ("img", "a", ...)
    int parent = -1; // index of the parent element written in the source, -1 for none
    std::vector<HtmlAttribute> attributes;

    const HtmlAttribute* attribute(std::string_view name) const;
};

// Elements whose start tag is written in the source, in document order.
// Elements the parser implies (html, body, tbody, ...) are left out.
std::vector<HtmlElement> scanHtml(std::string_view html);

// A replacement of source bytes [begin, end).
struct HtmlEdit
{
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

// Applies edits to the source; an edit that overlaps one applied before it
// (in source order) is dropped.
std::string applyHtmlEdits(std::string_view html, std::vector<HtmlEdit> edits);

// An attribute value written in double quotes, with "&" and '"' as references.
std::string quotedAttributeValue(std::string_view value);

} // namespace morvia
