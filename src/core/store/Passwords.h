#pragma once
// Document and folder passwords in TContent.Password. New values are stored as
// Argon2id hashes (libsodium's "$argon2id$..." text); anything else is a
// clear-text value of an older cabinet, accepted once and then replaced by its
// hash. The stored value never leaves this module.

#include <optional>
#include <string>

namespace morvia {

class Cabinet;

// True when a stored value protects its node (not empty once CR and LF are removed).
bool isPasswordProtected(const std::string& stored);
bool isPasswordHash(const std::string& stored);
// Argon2id hash text of a password (UTF-8).
std::string hashPassword(const std::string& password);
// The value a copied node takes into another cabinet: "" for no protection, a
// hash as it is, clear text replaced by its hash (slow: not under the lock).
// nullopt when the value is a hash this program would not check: another
// algorithm, a malformed text, or costs above what a check may take, which a
// file made elsewhere could use to stall every later password check.
std::optional<std::string> passwordForCopy(const std::string& stored);
// Whether passwordForCopy() has to hash (a protecting clear-text value).
bool isClearTextPassword(const std::string& stored);
// Compares a password with a stored value of either form.
bool passwordMatches(const std::string& stored, const std::string& password);

// Whether the node's TContent row holds a password.
bool nodeIsProtected(Cabinet& cabinet, int nodeId);
// Checks a password against the node under the cabinet lock. A matching
// clear-text value is replaced by its hash in the same locked step. A node
// without protection accepts any text.
bool checkPassword(Cabinet& cabinet, int nodeId, const std::string& password);
// Stores the hash of a new password; the empty password clears protection.
// Returns false when the node has no content row (the top level, a missing node).
bool setPassword(Cabinet& cabinet, int nodeId, const std::string& password);

} // namespace morvia
