#pragma once
// The bytes of a feed made ready for the XML parser. Feeds are often not quite
// XML: a blank line before the declaration, one stray Latin-1 byte in UTF-8
// text, Chinese text in GBK with no word of its encoding, HTML entities such
// as "&nbsp;" and bare "&". Readers show such feeds, and so do we.
//
// Pure functions over bytes; thread-safe.

#include <string>
#include <string_view>

namespace morvia {

// How a run of bytes reads as UTF-8.
struct Utf8Shape
{
    size_t multiByte = 0; // well-formed sequences of two to four bytes
    size_t invalid = 0;   // bytes that belong to no well-formed sequence
};
Utf8Shape utf8Shape(std::string_view bytes);

// True when every byte belongs to a well-formed GB18030 character.
bool isGb18030(std::string_view bytes);

// UTF-8 with every byte that belongs to no well-formed sequence read as
// Windows-1252 (the Latin-1 that is meant in practice).
std::string repairUtf8(std::string_view bytes);

// For a second, forgiving parse: HTML entity names that XML does not know
// become character references, and an "&" that starts no reference becomes
// "&amp;". Entities the document declares itself, comments, CDATA sections
// and processing instructions are left as they are. For encodings in which
// every ASCII byte stands for itself (UTF-8, GB18030, the Latin ones).
std::string withHtmlEntities(std::string_view bytes);

} // namespace morvia
