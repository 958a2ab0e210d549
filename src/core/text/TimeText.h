#pragma once
#include <ctime>
#include <string>

namespace morvia {

// "%Y-%m-%d %H:%M:%S" in local time, the form the cabinet stores.
std::string timestampText(std::time_t t);
std::string nowTimestampText();

// RFC 1123 date for HTTP headers, always in English and GMT:
// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string rfc1123Text(std::time_t t);

} // namespace morvia
