#pragma once
// A file on its way into the cabinet: read once, in slices, straight into the
// buffer that will hold its escaped blob text, its MD5 digest taken on the
// way. The escaped form is then made in place, so a file costs about its own
// size here plus the engine's one copy while the row is written.
//
// Nothing here touches the cabinet: load() and encode() run before the cabinet
// lock is taken, on any thread; the object then belongs to that thread until
// it is stored (CabinetBlobs.h). Failures are returned, not thrown, except
// "Cannot allocate memory" (CppSQLite3Exception).

#include "core/store/AttachmentProgress.h"
#include "core/store/CppSQLite3BlobText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace morvia {

class StagedAttachment
{
public:
    enum class Status { Ready, Unreadable, TooLarge, Cancelled };

    // Bytes a row needs beside its Data text (the engine's length limit counts
    // the whole row).
    static constexpr int64_t kRowAllowance = 1024;
    // Bytes read per slice.
    static constexpr int64_t kSlice = int64_t(4) << 20;

    // Reads the regular file at path (UTF-8). A file whose smallest possible
    // escaped form would pass lengthLimit is refused before it is read.
    Status load(const std::string& path, int64_t lengthLimit, const AttachmentProgress& progress = {});
    // Takes bytes from memory (the few small files the program makes itself).
    void setBytes(std::string_view fileName, std::string_view bytes);
    // Makes the escaped form in place; TooLarge when it passes lengthLimit
    // (a file with unusually many escapes).
    Status encode(int64_t lengthLimit);

    // The file's name without its folder (program text).
    const std::string& fileName() const { return m_fileName; }
    const std::string& path() const { return m_path; }
    int64_t size() const { return m_size; }
    const std::string& md5() const { return m_md5; }
    // Why load() failed (the system's text), for the notice.
    const std::string& error() const { return m_error; }
    // The escaped blob text, after encode(); points into the buffer.
    std::string_view text();

    // The largest file that might fit under lengthLimit.
    static int64_t largestFile(int64_t lengthLimit) { return lengthLimit - kRowAllowance - 1; }

private:
    CppSQLite3BlobText m_blob;
    std::string m_path;
    std::string m_fileName;
    std::string m_md5;
    std::string m_error;
    int64_t m_size = 0;
};

} // namespace morvia
