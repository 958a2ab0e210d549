#pragma once
#include <cstdint>
#include <string_view>

namespace morvia {

// The leading-digits reading used for every number taken from a path, a link or
// a column: optional leading blanks, an optional sign, then decimal digits; no
// digits give 0. Values beyond the range clamp instead of overflowing.
int leadingInt(std::string_view text);
int64_t leadingInt64(std::string_view text);

// The value of one hexadecimal digit, or -1.
int hexDigitValue(char c);

} // namespace morvia
