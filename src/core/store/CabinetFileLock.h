#pragma once
// One writer per cabinet: an advisory exclusive lock, flock(2), on a
// descriptor of the cabinet file itself (no lock file to leave behind). Every
// program that opens a cabinet for writing holds it for as long as it has the
// file open; the kernel lets it go when the descriptor closes, also when the
// program crashes. Readers take no lock, so they work beside a writer.
//
// On Linux flock is independent of the engine's own fcntl locks on the same
// file. NFS emulates flock with fcntl locks on the whole file, so there the
// lock also stands in the way of other programs' readers.
//
// Two descriptors conflict even within one process: a second open of the same
// file for writing is refused as from another program.

#include <string>

namespace morvia {

class CabinetFileLock
{
public:
    enum class Outcome {
        Taken,  // held until release() or destruction
        InUse,  // another descriptor holds it
        Failed, // no lock: the file cannot be opened, or the file system has no such locks
    };

    CabinetFileLock() = default;
    CabinetFileLock(const CabinetFileLock&) = delete;
    CabinetFileLock& operator=(const CabinetFileLock&) = delete;
    CabinetFileLock(CabinetFileLock&& other) noexcept;
    CabinetFileLock& operator=(CabinetFileLock&& other) noexcept;
    ~CabinetFileLock();

    // Takes the lock of the existing file at path without waiting, giving up
    // any lock held before.
    Outcome take(const std::string& path);
    void release();
    bool held() const { return m_fd >= 0; }
    // Whether the lock held is on the file now found at path.
    bool isOn(const std::string& path) const;

private:
    int m_fd = -1;
};

} // namespace morvia
