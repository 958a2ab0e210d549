#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace morvia {

// RFC 1321 MD5 of raw bytes as 32 upper-case hexadecimal digits.
std::string md5Hex(const void* data, size_t size);
inline std::string md5Hex(std::string_view bytes)
{
    return md5Hex(bytes.data(), bytes.size());
}

// The same digest fed in pieces, for files too large to hold twice.
// Belongs to one thread; an engine failure of OpenSSL throws std::runtime_error.
class Md5
{
public:
    Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    ~Md5();

    void update(const void* data, size_t size);
    // The digest text of everything fed so far; the object starts over afterwards.
    std::string hex();

private:
    void begin();
    ::evp_md_ctx_st* m_ctx = nullptr;
};

} // namespace morvia
