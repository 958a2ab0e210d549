#pragma once
// Reads the stored bytes of one attachment a slice at a time, decoding its
// escaped blob text as a stream (BlobTextReader), so that opening or saving a
// file of any size needs a few megabytes. The stored value stays as it is.
//
// The cabinet lock is taken for each slice only; between slices the server
// and other commands run. The engine's handle may be suspended meanwhile
// (compaction, closing); when it is opened again the row is checked, and a
// row that changed (replace, delete) ends the reading with an exception
// instead of mixing two versions.
// Belongs to the thread that made it; engine failures and malformed text
// throw CppSQLite3Exception. The Cabinet must outlive the reader.

#include "core/store/BlobTextReader.h"
#include "core/store/Cabinet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morvia {

class AttachmentReader
{
public:
    static constexpr size_t kSlice = size_t(1) << 20;

    explicit AttachmentReader(Cabinet& cabinet);
    ~AttachmentReader();
    AttachmentReader(const AttachmentReader&) = delete;
    AttachmentReader& operator=(const AttachmentReader&) = delete;

    // Finds the attachment and opens its Data; false when there is no such row.
    bool open(int affixId);
    // The stored name (program text) and byte count of the open attachment.
    const std::string& fileName() const { return m_fileName; }
    int64_t size() const { return m_size; }
    // Bytes of stored text read so far, and in all.
    int64_t textRead() const { return m_reader ? m_reader->textRead() : 0; }
    int64_t textLength() const { return m_reader ? m_reader->textLength() : 0; }

    // The next decoded bytes (possibly none while escapes are carried over);
    // valid until the next call. An empty piece with atEnd() true ends it.
    std::string_view next();
    bool atEnd() const { return m_atEnd; }

private:
    // File, Size, Time and MD5 of the row, to notice a replace between slices.
    std::string rowStamp();

    Cabinet& m_cabinet;
    std::unique_ptr<BlobTextReader> m_reader;
    int m_affixId = 0;
    std::string m_fileName;
    std::string m_stamp;
    int m_reopens = 0;
    int64_t m_size = 0;
    bool m_atEnd = true;
    std::string m_piece;
};

} // namespace morvia
