#include "core/store/CabinetFileLock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {

namespace {

bool sameFile(int fd, const std::string& path)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

} // namespace

CabinetFileLock::CabinetFileLock(CabinetFileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

CabinetFileLock& CabinetFileLock::operator=(CabinetFileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CabinetFileLock::~CabinetFileLock()
{
    release();
}

void CabinetFileLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CabinetFileLock::isOn(const std::string& path) const
{
    return m_fd >= 0 && sameFile(m_fd, path);
}

CabinetFileLock::Outcome CabinetFileLock::take(const std::string& path)
{
    release();
    // A file renamed over the path between the open and the lock would leave
    // the lock on a file nobody opens any more: then try again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Close-on-exec: a program started from here must not keep the
        // cabinet held after this one has let it go.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return Outcome::Failed;
        int rc = 0;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const bool inUse = errno == EWOULDBLOCK;
            ::close(fd);
            return inUse ? Outcome::InUse : Outcome::Failed;
        }
        if (sameFile(fd, path)) {
            m_fd = fd;
            return Outcome::Taken;
        }
        ::close(fd);
    }
    return Outcome::Failed;
}

} // namespace morvia
