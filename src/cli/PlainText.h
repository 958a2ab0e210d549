#pragma once
// Turning the HTML the pages are built from into the plain UTF-8 text the
// command line prints.

#include <string>
#include <string_view>

namespace morvia {

// A marked fragment of the search page (title, snippet) as plain text: the
// page's <b>..</b> marks become "[" and "]" when showMarks is set and vanish
// otherwise, other tags are dropped, character references and the common
// entities decoded.
std::string markedToPlain(std::string_view fragment, bool showMarks);

// One field of a tab-separated line: tabs and line breaks become blanks.
std::string oneLine(std::string_view text);

// A JSON string literal (RFC 8259) of UTF-8 text, quotes included.
std::string jsonString(std::string_view utf8);

// A stored document body in UTF-8: the references above U+007E that storing
// wrote are decoded; everything else, markup and entities included, stays.
std::string bodyHtml(std::string_view storedBody);

// A document body as readable text: block elements and <br> end lines, the
// contents of <script>, <style> and comments are left out, runs of blanks
// collapse outside <pre>, entities are decoded.
std::string bodyText(std::string_view storedBody);

} // namespace morvia
