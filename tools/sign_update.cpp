// Signs a release package for the update check.
//   sign_update --keygen SECRET_FILE     new key pair; prints the public key (hex)
//   sign_update SECRET_FILE update_V.deb writes update_V.deb.sig beside it
// The signature covers "update_V.deb\n" and the package's bytes, so it only
// fits the version it was made for. Publish the package, its .sig and
// update_V.info in the file area and name the package on the release page.

#include "core/transfer/UpdateCheck.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool writeOwnerOnly(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    if (argc == 3 && std::string(argv[1]) == "--keygen") {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        std::string sk(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(sk.data()));
        if (!writeOwnerOnly(argv[2], sk)) {
            std::fprintf(stderr, "sign_update: cannot write %s\n", argv[2]);
            return 1;
        }
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        std::printf("%s\n", hex);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: sign_update --keygen SECRET_FILE | sign_update SECRET_FILE update_V.deb\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = argv[2];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (!name.starts_with("update_") || !name.ends_with(".deb")
        || !morvia::isWellFormedVersion(name.substr(7, name.size() - 11))) {
        std::fprintf(stderr, "sign_update: the package must be named update_VERSION.deb\n");
        return 2;
    }
    const std::string signature = morvia::signUpdateFile(path, name, secret);
    if (signature.empty()) {
        std::fprintf(stderr, "sign_update: cannot read %s or the secret key\n", path.c_str());
        return 1;
    }
    if (!writeOwnerOnly(path + ".sig", signature)) {
        std::fprintf(stderr, "sign_update: cannot write %s.sig\n", path.c_str());
        return 1;
    }
    std::printf("%s.sig\n", path.c_str());
    return 0;
}
