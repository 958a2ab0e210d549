#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace morvia {

// RFC 1321 MD5 of raw bytes as 32 upper-case hexadecimal digits.
std::string md5Hex(const void* data, size_t size);
inline std::string md5Hex(std::string_view bytes) { return md5Hex(bytes.data(), bytes.size()); }

} // namespace morvia
