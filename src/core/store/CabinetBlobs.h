#pragma once
// Pictures and attached files stored in the cabinet as escaped blob text.
// Each call takes the cabinet lock; failures throw CppSQLite3Exception.

#include "core/store/Cabinet.h"

#include <optional>
#include <string>

namespace morvia {

struct StoredFile
{
    std::string name; // file name (attachments) or suffix (pictures)
    std::string bytes;
};

// Stores a picture once per MD5 digest (a new row gets the next ImageId and
// the given document as its NodeId) and returns the digest. `suffix` keeps
// its dot, e.g. ".png". Runs inside the caller's transaction when one is open.
std::string storeImage(Cabinet& cabinet, int nodeId, const std::string& bytes, const std::string& suffix);

// Attaches a file to a node; returns the new AffixId.
int addAttachment(Cabinet& cabinet, int nodeId, const std::string& fileName, const std::string& bytes);

// The decoded bytes and name of an attachment, if it exists.
std::optional<StoredFile> readAttachment(Cabinet& cabinet, int affixId);

} // namespace morvia
