/*
 * Formats a time_t either as local-time text for storage or as an HTTP date in GMT.
 */
#include "core/text/TimeText.h"

#include <cstdio>

namespace morvia {

std::string timestampText(std::time_t t)
{
    std::tm tm{};
    // The _r variant fills the caller's tm instead of a shared static one.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string nowTimestampText()
{
    return timestampText(std::time(nullptr));
}

std::string rfc1123Text(std::time_t t)
{
    // strftime's names follow the locale; HTTP wants the English ones.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // The modulo keeps the table indexes in range; time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace morvia
