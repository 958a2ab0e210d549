#pragma once
// A read-only examination of an open cabinet: the engine's integrity check,
// pictures that no document lists, picture lists naming pictures that are
// gone, and nodes the tree cannot reach because their parent is missing, is
// not a folder, or lies below them. Nothing is written. Failures of the engine
// throw CppSQLite3Exception.

#include "core/store/Cabinet.h"

#include <string>
#include <vector>

namespace morvia {

struct CabinetProblem
{
    enum class Kind {
        Integrity,       // a line of PRAGMA integrity_check; id 0
        UnlistedPicture, // id: ImageId, digest: its MD5
        MissingPicture,  // id: NodeId whose Link names digest
        UnreadableLinks, // id: NodeId whose Link is not a list of digests
        MissingParent,   // id: NodeId, parentId: the missing one
        ParentNotFolder, // id: NodeId, parentId: a document
        ParentCycle,     // id: NodeId on a cycle of ParentId values
    };
    Kind kind;
    int id = 0;
    int parentId = 0;
    std::string digest;
    std::string text; // the integrity message, or the node's title
};

// Call under the cabinet lock (or on a connection no one else uses).
std::vector<CabinetProblem> checkCabinet(Cabinet& cabinet);

} // namespace morvia
