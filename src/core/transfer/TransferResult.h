#pragma once
// What an export or an import did, for the front end and the tests. The
// notices that tell the user have already been given through WorkContext.

#include <chrono>
#include <string>

namespace morvia {

enum class TransferStatus {
    Done,
    Cancelled, // stopped at a document boundary on request
    Failed,    // an engine or file error; `error` says which
    Refused,   // the file is the open cabinet, missing, not a cabinet, or another program's
};

struct TransferResult
{
    TransferStatus status = TransferStatus::Failed;
    int total = 0;  // nodes (export) or list entries (import) to copy
    int copied = 0; // nodes or documents written and committed
    // Not copied: gone from the source, failed alone (import), or protected
    // by a password form this program does not check.
    int missingNodes = 0;
    int failedNodes = 0;
    int refusedPasswords = 0;
    // Copied by an earlier run of the same import that did not finish, and
    // still in the target: not copied again (import).
    int resumed = 0;
    int pictures = 0;        // picture rows written
    int sharedPictures = 0;  // already in the target: the row there is used
    int missingPictures = 0; // listed but not in the source
    int badPictures = 0;     // bytes that do not hash to their MD5 (import)
    int attachments = 0;
    int unusableLinks = 0;
    std::string error;
    // How long the import's batches held the open cabinet's lock.
    std::chrono::microseconds longestLockHold{0};
    std::chrono::microseconds totalLockHold{0};
    int lockHolds = 0;
};

} // namespace morvia
