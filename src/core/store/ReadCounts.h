#pragma once
// Reads counted in memory between writes to the cabinet. A page adds a read
// here (no disk write, no sync on the request's path); the cabinet writes the
// pending reads in one transaction every few seconds and when it closes, and
// pages show the stored count plus what is pending here.
//
// Threads: every member may be called from any thread (an internal mutex,
// never held while calling out).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace morvia {

class ReadCounts
{
public:
    struct Pending
    {
        int reads = 0;
        std::string markTime; // time of the last read, stored timestamp form
    };

    // One read of nodeId at markTime. listedIn: the folder whose page lists
    // the node, when known; listings of that folder change with it.
    void add(int nodeId, std::optional<int> listedIn, const std::string& markTime);

    // What is pending for a node.
    std::optional<Pending> pending(int nodeId) const;
    bool empty() const;

    // Takes everything pending (to be written); put() gives back what could
    // not be written, merged with reads counted meanwhile.
    std::unordered_map<int, Pending> take();
    void put(std::unordered_map<int, Pending> unwritten);
    // Forgets everything pending (the cabinet it belonged to is gone).
    void clear();

    // Changes whenever a read is added for a node listed in `folderId` (or for
    // a node whose folder was not given): a rendered listing of the folder
    // made at one value stays right while the value stays.
    uint64_t listingVersion(int folderId) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<int, Pending> m_pending;
    std::unordered_map<int, uint64_t> m_folderVersion;
    uint64_t m_unknownFolderVersion = 0;
    uint64_t m_nextVersion = 1;
};

} // namespace morvia
