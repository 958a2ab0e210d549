/*
 * Wraps an OpenSSL EVP digest context set to MD5. The constructor allocates and initializes it,
 * update feeds bytes, and hex finishes the digest, formats it and initializes again, so one object
 * can digest several inputs in turn. Every OpenSSL failure becomes std::runtime_error.
 */
#include "core/text/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace morvia {

Md5::Md5()
    : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx)
        throw std::runtime_error("MD5 digest failed");
    begin();
}

Md5::~Md5()
{
    EVP_MD_CTX_free(m_ctx);
}

void Md5::begin()
{
    if (EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest failed");
}

void Md5::update(const void* data, size_t size)
{
    // An empty piece is skipped without calling OpenSSL.
    if (size > 0 && EVP_DigestUpdate(m_ctx, data, size) != 1)
        throw std::runtime_error("MD5 digest failed");
}

std::string Md5::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(m_ctx, digest, &len) != 1)
        throw std::runtime_error("MD5 digest failed");
    // Initializing right after finishing lets the next update start a fresh digest rather than
    // touch a finished context.
    begin();
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = hexDigits[digest[i] >> 4];
        out[2 * i + 1] = hexDigits[digest[i] & 0xF];
    }
    return out;
}

std::string md5Hex(const void* data, size_t size)
{
    Md5 md5;
    md5.update(data, size);
    return md5.hex();
}

} // namespace morvia
