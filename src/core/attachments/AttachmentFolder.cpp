/*
 * Brings outside files into the cabinet's "attachment" folder in two phases. stage() opens the
 * source once, then tries its own name and then numbered names. A file there with the same bytes
 * is reported as Same; otherwise the source is hard-linked through its open descriptor for a move,
 * or copied under an exclusively created name. Each placed file is recorded in m_staged together
 * with the source's device and inode. commit() deletes the originals of moves that are still that
 * same file; rollback(), also run by the destructor, unlinks the staged names. All names are
 * resolved relative to m_dir, opened once.
 */
#include "core/attachments/AttachmentFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace morvia {
namespace {

constexpr const char* kFolder = "attachment";
constexpr int kMaxNumber = 100000;

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

AttachmentFolder::AttachmentFolder(std::string cabinetFolder)
    : m_cabinetFolder(std::move(cabinetFolder))
{
}

AttachmentFolder::~AttachmentFolder()
{
    rollback();
    if (m_dir >= 0)
        ::close(m_dir);
}

std::string AttachmentFolder::folderPath() const
{
    return m_cabinetFolder + "/" + kFolder;
}

std::string AttachmentFolder::numberedName(const std::string& name, int k)
{
    // By the first dot: "a.tar.gz" with k 2 gives "a(2).tar.gz"; ".bashrc" gives "(2).bashrc".
    const size_t dot = name.find('.');
    const std::string number = "(" + std::to_string(k) + ")";
    if (dot == std::string::npos)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

std::optional<std::string> AttachmentFolder::fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // An embedded NUL would cut the name short in the C calls, so such a name is refused.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

bool AttachmentFolder::openFolder()
{
    if (m_dir >= 0)
        return true;
    if (m_folderTried)
        return false;
    // Tried once only: after a failure, later calls return false without trying again.
    m_folderTried = true;
    const int base = ::open(m_cabinetFolder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (base < 0)
        return false;
    // Never through a symbolic link: the folder is the cabinet's own.
    m_dir = ::openat(base, kFolder, O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Created only when absent; a symbolic link in its place fails the O_NOFOLLOW open without
    // ENOENT, so nothing is made.
    if (m_dir < 0 && errno == ENOENT && ::mkdirat(base, kFolder, 0777) == 0)
        m_dir = ::openat(base, kFolder, O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(base);
    return m_dir >= 0;
}

bool AttachmentFolder::sameBytes(int a, int b)
{
    struct stat sa
    {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    // Two names for one inode are equal without reading anything.
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    if (sa.st_size != sb.st_size)
        return false;
    std::vector<char> x(65536), y(65536);
    off_t at = 0;
    while (at < sa.st_size) {
        const ssize_t n = ::pread(a, x.data(), x.size(), at);
        if (n <= 0)
            return false;
        ssize_t got = 0;
        // pread may return less than asked, so b's chunk is filled up to the n bytes read from a;
        // a failed or short read counts as different.
        while (got < n) {
            const ssize_t m = ::pread(b, y.data() + got, static_cast<size_t>(n - got), at + got);
            if (m <= 0)
                return false;
            got += m;
        }
        if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

AttachmentFolder::Placement AttachmentFolder::stage(const std::string& path, bool copy, const std::atomic<bool>* cancel)
{
    Placement out;
    const auto name = fileName(path);
    if (!name || !openFolder())
        return out;
    // Non-blocking: a FIFO named by a link must not hang the save.
    const int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (src < 0)
        return out;
    struct stat st = {};
    // Checked on the open descriptor, so the check, the link and the copy all concern one and the
    // same file.
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(src);
        return out;
    }
    // Linking this path with AT_SYMLINK_FOLLOW links the inode opened above, even if the path now
    // names something else.
    const std::string self = "/proc/self/fd/" + std::to_string(src);
    int races = 0;
    // races caps the EEXIST retries at 100; k 0 is the own name, then "a(1).txt", "a(2).txt" for
    // "a.txt".
    for (int k = 0; k <= kMaxNumber && races < 100; ++k) {
        if (cancel && cancel->load())
            break;
        const std::string candidate = k == 0 ? *name : numberedName(*name, k);
        struct stat there = {};
        if (::fstatat(m_dir, candidate.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISREG(there.st_mode)) {
                const int existing = ::openat(m_dir, candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                const bool same = existing >= 0 && sameBytes(src, existing);
                if (existing >= 0)
                    ::close(existing);
                if (same) {
                    ::close(src);
                    out.result = Result::Same;
                    out.name = candidate;
                    return out;
                }
            }
            // An entry with other bytes, or one that is not a regular file, moves on to the next
            // number.
            continue;
        }
        if (errno != ENOENT) {
            out.result = Result::Failed;
            break;
        }
        // A move links the very file opened above (no copy, and nothing is
        // replaced: the link fails on an existing name).
        if (!copy) {
            if (::linkat(AT_FDCWD, self.c_str(), m_dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_staged.push_back({candidate, path, st.st_dev, st.st_ino});
                ::close(src);
                out.result = Result::Staged;
                out.name = candidate;
                return out;
            }
            if (errno == EEXIST) {
                // The name is looked at again, where it may now turn out to hold the same bytes.
                --k; // taken meanwhile: look at the same name again
                ++races;
                continue;
            }
        }
        const int dst = ::openat(m_dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (dst < 0) {
            if (errno == EEXIST) {
                --k;
                ++races;
                continue;
            }
            out.result = Result::Failed;
            break;
        }
        bool ok = true;
        std::vector<char> buffer(1 << 20);
        off_t at = 0;
        // Ends at end of file (n of 0); cancel is checked before each 1 MiB chunk, and a cancelled
        // copy is removed and reported as Failed.
        while (ok) {
            if (cancel && cancel->load()) {
                ok = false;
                break;
            }
            const ssize_t n = ::pread(src, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            ok = writeAll(dst, buffer.data(), static_cast<size_t>(n));
            at += n;
        }
        // The original of a move goes after the save: the copy must be on disk first.
        if (ok && !copy)
            ok = ::fsync(dst) == 0;
        if (::close(dst) != 0)
            ok = false;
        if (!ok) {
            ::unlinkat(m_dir, candidate.c_str(), 0);
            out.result = Result::Failed;
            break;
        }
        // A copy records no original, so commit() leaves the source alone.
        m_staged.push_back({candidate, copy ? std::string() : path, st.st_dev, st.st_ino});
        ::close(src);
        out.result = Result::Staged;
        out.name = candidate;
        return out;
    }
    ::close(src);
    // The loop ended without a verdict (cancelled, too many races, or no number left), which is
    // reported as Failed.
    if (out.result == Result::Refused)
        out.result = Result::Failed;
    return out;
}

void AttachmentFolder::commit()
{
    // Only the file that was staged: a file put in its place meanwhile stays.
    for (const Staged& s : m_staged) {
        struct stat st = {};
        // lstat, so a link put at the original's path is not followed; only the same device and
        // inode are deleted.
        if (!s.original.empty() && ::lstat(s.original.c_str(), &st) == 0 && st.st_dev == s.device
            && st.st_ino == s.inode)
            ::unlink(s.original.c_str());
    }
    m_staged.clear();
}

void AttachmentFolder::rollback()
{
    // A Same placement never enters m_staged, so a file that was already in the folder stays.
    for (const Staged& s : m_staged)
        if (m_dir >= 0)
            ::unlinkat(m_dir, s.name.c_str(), 0);
    m_staged.clear();
}

} // namespace morvia
