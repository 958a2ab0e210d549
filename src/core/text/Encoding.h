#pragma once
// Text conversions shared by the whole program. In memory every text is UTF-8;
// cabinet text columns hold GB18030 (a superset of GBK with the same bytes for
// every GBK character), and pages leave the server as 7-bit character references.
// All functions are thread-safe.

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace morvia {

// GB18030 bytes -> UTF-8. A byte sequence that is not valid GB18030 becomes
// U+FFFD per offending byte; nothing is dropped silently.
std::string gbkToUtf8(std::string_view gb);

// UTF-8 -> GB18030 bytes. Invalid UTF-8 bytes become the GB18030 form of U+FFFD.
std::string utf8ToGbk(std::string_view utf8);

// The same conversions done by iconv alone; the functions above must agree
// with them (they use tables built from iconv for the two-byte characters).
std::string gbkToUtf8Iconv(std::string_view gb);
std::string utf8ToGbkIconv(std::string_view utf8);

// True when every byte is below 0x80 (the text reads the same in every encoding).
bool isAscii(std::string_view text);

// The 7-bit character-reference form: every code point above 126 becomes
// "&#x%04X;" (upper-case hex, at least four digits, one reference per code point
// even above U+FFFF). Conversion stops at the first NUL. Invalid UTF-8 bytes
// become "&#xFFFD;".
std::string toCharRefs(std::string_view utf8);
// True when toCharRefs(text) == text: bytes 1..126 only.
bool isPlainSevenBit(std::string_view text);
void appendCharRefs(std::string& out, std::string_view utf8);
// The byte length of toCharRefs(utf8), without building it.
size_t charRefsLength(std::string_view utf8);

// Reverses toCharRefs for hexadecimal and decimal references ("&#x4E2D;",
// "&#20013;"); other entities and malformed references are kept as they are.
std::string fromCharRefs(std::string_view text);

// Appends the UTF-8 form of one code point (invalid ones as U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// Decodes the UTF-8 sequence at text[pos]; advances pos. Invalid input yields
// U+FFFD and advances by one byte.
char32_t nextCodePoint(std::string_view text, size_t& pos);

// Whether GB18030 text `haystack` holds `needle` starting on a character
// boundary and matching whole characters; ASCII letters compare without case
// (as SQL LIKE does), every other character byte for byte. A byte-level match
// that starts inside a two- or four-byte character is not a match, and a trail
// byte that happens to be an ASCII letter is never folded. An empty needle is
// found in every text.
bool gbkContains(std::string_view haystack, std::string_view needle);

// The text without the given characters at either end.
std::string_view trimmed(std::string_view text, std::string_view characters = " \t");

// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Replaces every occurrence of each placeholder (non-empty) by its text in one
// pass: inserted texts are not searched again, so a stored value that holds a
// placeholder stays as it is.
std::string replaceEach(std::string_view text,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> slots);

// The text cut at every occurrence of each placeholder (non-empty), in order:
// part(literal, k) for the text before the k-th placeholder, and last
// part(rest, -1). Only the text itself is searched.
void cutAtPlaceholders(std::string_view text, std::span<const std::string_view> placeholders,
                       const std::function<void(std::string_view literal, int placeholder)>& part);

} // namespace morvia
