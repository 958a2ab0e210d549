/*
 * Fills a StagedAttachment either from a file on disk or from memory, then checks its escaped text
 * against the engine's length limit. load() clears every field, opens and checks the file, then
 * reads it slice by slice into the blob buffer while digesting and counting it and reporting
 * progress. encode() compares the blob's text length plus kRowAllowance with the limit.
 */
#include "core/store/StagedAttachment.h"

#include "core/text/Digest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvia {
namespace {

// Everything after the last '/', or the whole path when it has none; a path ending in '/' gives an
// empty name.
std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor on every return from load(); a negative value from a failed open is left
// alone.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

StagedAttachment::Status StagedAttachment::load(const std::string& path, int64_t lengthLimit,
                                                const AttachmentProgress& progress)
{
    // No size, digest, error or blob from an earlier load survives, so a failed or cancelled load
    // leaves them empty.
    m_path = path;
    m_fileName = baseName(path);
    m_md5.clear();
    m_error.clear();
    m_size = 0;
    m_blob.reset();

    // Reading a FIFO or a device could wait or run forever: only a regular
    // file is taken (O_NONBLOCK keeps open() itself from waiting on a FIFO).
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        m_error = std::strerror(errno);
        return Status::Unreadable;
    }
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0) {
        m_error = std::strerror(errno);
        return Status::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return Status::Unreadable;
    }
    const int64_t size = static_cast<int64_t>(st.st_size);
    // Example: with lengthLimit 10,000,000 the largest file taken is 10,000,000 − 1024 − 1 =
    // 9,998,975 bytes; anything larger is refused before a byte is read.
    if (size > largestFile(lengthLimit))
        return Status::TooLarge;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // The whole file is reserved at once; each read lands directly at offset done + got in this
    // buffer.
    unsigned char* buffer = m_blob.reserve(size);
    Md5 md5;
    int64_t done = 0;
    progress.tell(AttachmentProgress::Phase::Reading, 0, size);
    while (done < size) {
        if (progress.stopRequested()) {
            m_blob.reset();
            return Status::Cancelled;
        }
        const int64_t want = std::min(kSlice, size - done);
        int64_t got = 0;
        while (got < want) {
            ssize_t n = ::read(fd.get(), buffer + done + got, static_cast<size_t>(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A file that shrinks while it is read would be stored cut short.
                m_error = n < 0 ? std::strerror(errno) : "文件在读取时被修改";
                m_blob.reset();
                return Status::Unreadable;
            }
            got += n;
        }
        // The digest and the blob's count see each slice only once all its bytes have arrived.
        md5.update(buffer + done, static_cast<size_t>(got));
        m_blob.countRaw(buffer + done, got);
        done += got;
        progress.tell(AttachmentProgress::Phase::Reading, done, size);
    }
    m_size = size;
    m_md5 = md5.hex();
    return Status::Ready;
}

void StagedAttachment::setBytes(std::string_view fileName, std::string_view bytes)
{
    m_path.clear();
    m_error.clear();
    m_fileName.assign(fileName);
    m_size = static_cast<int64_t>(bytes.size());
    m_blob.setRaw(bytes.data(), m_size);
    m_md5 = md5Hex(bytes);
}

StagedAttachment::Status StagedAttachment::encode(int64_t lengthLimit)
{
    // Example: a text length of 9,999,000 under a limit of 10,000,000 gives 10,000,024 with the
    // allowance, so it is refused and the buffer freed.
    if (m_blob.textLength() + kRowAllowance > lengthLimit) {
        m_blob.reset();
        return Status::TooLarge;
    }
    return Status::Ready;
}

std::string_view StagedAttachment::text()
{
    const char* p = m_blob.text();
    return std::string_view(p, static_cast<size_t>(m_blob.textLength()));
}

} // namespace morvia
