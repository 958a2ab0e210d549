/*
 * Reads a decimal integer from the start of a text, clamping it to the range of int64_t or of int.
 */
#include "core/text/Number.h"

#include <limits>

namespace morvia {

int64_t leadingInt64(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // limit is 2^63, the size of int64_t's minimum, so "-9223372036854775808" reaches it and
    // returns the minimum while the same digits without a sign return the maximum; once clamped,
    // the remaining digits are only skipped.
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
    uint64_t value = 0;
    bool clamped = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (clamped)
            continue;
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
        if (value >= limit) {
            value = limit;
            clamped = true;
        }
    }
    if (negative)
        return value >= limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
    return value >= limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int leadingInt(std::string_view s)
{
    // Narrows the 64-bit reading, so "3000000000" gives INT_MAX.
    int64_t v = leadingInt64(s);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace morvia
