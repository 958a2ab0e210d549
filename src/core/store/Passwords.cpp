/*
 * Tells stored password values apart, makes Argon2id hashes with libsodium and checks entered
 * passwords against either form. Every test first removes CR and LF from the stored value, so a
 * value of only line breaks means no protection. The node-level functions read TContent.Password
 * through the cabinet under its lock; a matching clear-text value is rewritten as a hash in the
 * same locked step.
 */
#include "core/store/Passwords.h"

#include "core/store/Cabinet.h"
#include "core/text/Encoding.h"

#include <sodium.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace morvia {
namespace {

void initSodium()
{
    // sodium_init runs once per process; a failure is kept, so every later call throws again.
    static const int rc = sodium_init();
    if (rc < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string withoutLineBreaks(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

} // namespace

bool isPasswordProtected(const std::string& stored)
{
    return !withoutLineBreaks(stored).empty();
}

bool isPasswordHash(const std::string& stored)
{
    // Only this exact prefix at position 0 counts; any other text is treated as clear text.
    return stored.rfind("$argon2id$", 0) == 0;
}

std::string hashPassword(const std::string& password)
{
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

namespace {

// "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>" within the
// costs of a moderate hash (ours are interactive ones).
bool isCheckableHash(const std::string& value)
{
    unsigned long long m = 0, t = 0, p = 0;
    char rest[2] = {0, 0};
    // All four conversions must succeed, so %1c demands at least one character after the lanes'
    // "$".
    if (std::sscanf(value.c_str(), "$argon2id$v=19$m=%llu,t=%llu,p=%llu$%1c", &m, &t, &p, rest) != 4)
        return false;
    // Whitespace or a length that would not fit libsodium's hash buffer rejects the value.
    if (value.find_first_of("\r\n\t ") != std::string::npos || value.size() >= crypto_pwhash_STRBYTES)
        return false;
    return m >= 8 && m <= crypto_pwhash_MEMLIMIT_MODERATE / 1024 && t >= 1 && t <= crypto_pwhash_OPSLIMIT_MODERATE
           && p == 1;
}

} // namespace

bool isClearTextPassword(const std::string& stored)
{
    const std::string value = withoutLineBreaks(stored);
    return !value.empty() && !isPasswordHash(value);
}

std::optional<std::string> passwordForCopy(const std::string& stored)
{
    const std::string value = withoutLineBreaks(stored);
    if (value.empty())
        return std::string();
    if (isPasswordHash(value)) {
        if (!isCheckableHash(value))
            return std::nullopt;
        return value;
    }
    // Clear text is in the cabinet's encoding; it is converted to UTF-8 first so that the hash
    // verifies the password as a user enters it.
    return hashPassword(gbkToUtf8(value));
}

bool passwordMatches(const std::string& stored, const std::string& password)
{
    const std::string value = withoutLineBreaks(stored);
    if (isPasswordHash(value)) {
        initSodium();
        return crypto_pwhash_str_verify(value.c_str(), password.data(), password.size()) == 0;
    }
    // Older cabinets hold the password itself, in the cabinet's text encoding.
    const std::string entered = utf8ToGbk(password);
    // The lengths are compared first because sodium_memcmp compares a fixed count of bytes.
    return value.size() == entered.size() && sodium_memcmp(value.data(), entered.data(), value.size()) == 0;
}

bool nodeIsProtected(Cabinet& cabinet, int nodeId)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q = cabinet.contentRow(cabinet.passwordColumn(), nodeId);
    return !q.atEnd() && isPasswordProtected(q.textOr(0, ""));
}

bool checkPassword(Cabinet& cabinet, int nodeId, const std::string& password)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3Query q = cabinet.contentRow(cabinet.passwordColumn(), nodeId);
    // No content row means nothing to protect.
    if (q.atEnd())
        return true;
    const std::string stored = q.textOr(0, "");
    // The row's statement is let go before the update runs on the same connection.
    q.release();
    if (!isPasswordProtected(stored))
        return true;
    if (!passwordMatches(stored, password))
        return false;
    // The entered text, already matched, is hashed; a read-only cabinet keeps its clear text and
    // still accepts.
    if (!isPasswordHash(withoutLineBreaks(stored)) && !cabinet.isReadOnly())
        cabinet.db().runStatement("update TContent set Password=? where NodeId=?",
                                  {SqlValue::raw(hashPassword(password)), SqlValue(nodeId)});
    return true;
}

bool setPassword(Cabinet& cabinet, int nodeId, const std::string& password)
{
    // Hashed before taking the lock, as hashing is slow.
    std::string value = password.empty() ? std::string() : hashPassword(password);
    std::lock_guard guard(cabinet.lock());
    cabinet.ensurePasswordColumn();
    return cabinet.db().runStatement("update TContent set Password=? where NodeId=?",
                                     {SqlValue::raw(value), SqlValue(nodeId)})
           > 0;
}

} // namespace morvia
