#pragma once
// Reads the escaped blob text stored in one row's column a piece at a time
// with the engine's incremental blob reads, decoding as it goes, so that a
// stored picture of any size is served in the memory of one piece.
//
// The engine's handle stays open between pieces (reopening would walk the
// value's page chain from its start again); the cabinet suspends it before
// work that needs no statement in progress, and the next piece reopens it
// where it stopped. A handle aborted by a rollback is reopened the same way;
// a row that is gone, or another file opened meanwhile, ends the reading with
// an exception.
//
// Threads: construct, read and destroy under the cabinet lock (the destructor
// takes it itself). Failures throw CppSQLite3Exception.

#include "core/store/CppSQLite3BlobText.h"

#include <cstdint>
#include <string>

struct sqlite3_blob;

namespace morvia {

class Cabinet;

class BlobTextReader
{
public:
    // Text bytes read per piece, unless the reader is made with another size.
    static constexpr size_t kPieceBytes = 256 * 1024;

    BlobTextReader(Cabinet& cabinet, std::string table, std::string column, int64_t rowid,
                   size_t pieceBytes = kPieceBytes);
    BlobTextReader(const BlobTextReader&) = delete;
    BlobTextReader& operator=(const BlobTextReader&) = delete;
    ~BlobTextReader();

    int64_t textLength() const { return m_length; }
    // Text bytes read so far.
    int64_t textRead() const { return m_offset; }
    // Times the engine's handle was opened again after a suspension or an
    // abort: a caller that must not mix two versions of a row checks the row
    // again when this grows.
    int reopens() const { return m_reopens; }
    // The decoded length: reads the whole text once, checking it; throws
    // "Cannot decode binary" for a malformed text. Reading starts over after.
    int64_t measure();
    // Appends the decoded bytes of the next piece; false once the whole
    // value has been read (nothing was appended).
    bool readPiece(std::string& out);
    // Closes the engine's handle; the next piece opens it again.
    void suspend();

private:
    void openHandle();
    void readText(int64_t offset, size_t n, unsigned char* into);

    Cabinet& m_cabinet;
    std::string m_table;
    std::string m_column;
    int64_t m_rowid;
    uint64_t m_epoch;
    sqlite3_blob* m_blob = nullptr;
    int64_t m_length = 0;
    int64_t m_offset = 0;
    size_t m_pieceBytes;
    int m_reopens = 0;
    BlobTextDecodeState m_state;
    std::string m_text;
};

} // namespace morvia
