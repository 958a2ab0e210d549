/*
 * Streams one row's escaped blob text and decodes each raw piece with decodeBlobTextPiece. The
 * constructor opens the engine's handle, records the raw length and registers with the cabinet,
 * which may call suspend() at any point; readText() then reopens on demand and refuses a value
 * whose length changed. measure() decodes everything without output and then rewinds, while
 * readPiece() appends one piece's decoded bytes. The epoch taken at construction makes a reopen
 * fail once another file has been opened.
 */
#include "core/store/BlobTextReader.h"

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/SequentialIoScopes.h"

#include <sqlite3.h>

#include <algorithm>

namespace morvia {

BlobTextReader::BlobTextReader(Cabinet& cabinet, std::string table, std::string column, int64_t rowid,
                               size_t pieceBytes)
    : m_cabinet(cabinet)
    , m_table(std::move(table))
    , m_column(std::move(column))
    , m_rowid(rowid)
    , m_epoch(cabinet.epoch())
    , m_pieceBytes(pieceBytes > 0 ? pieceBytes : kPieceBytes)
{
    std::lock_guard guard(m_cabinet.lock());
    openHandle();
    // m_length is the escaped text's byte count, not the decoded length, and it bounds every read.
    m_length = sqlite3_blob_bytes(m_blob);
    // Registration lets the cabinet close this handle before it closes the file or runs work that
    // needs no statement in progress.
    m_cabinet.addBlobReader(this);
}

BlobTextReader::~BlobTextReader()
{
    std::lock_guard guard(m_cabinet.lock());
    m_cabinet.removeBlobReader(this);
    suspend();
}

void BlobTextReader::openHandle()
{
    // Another file opened in between bumps the cabinet's epoch, and then m_rowid no longer names
    // this row.
    if (m_epoch != m_cabinet.epoch())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    sqlite3* db = m_cabinet.db().handle();
    if (!db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    const int rc = sqlite3_blob_open(db, "main", m_table.c_str(), m_column.c_str(), m_rowid, 0, &m_blob);
    if (rc != SQLITE_OK) {
        // Keeps m_blob null, so that suspend() and the next read do not touch a failed handle.
        m_blob = nullptr;
        throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
    }
}

void BlobTextReader::suspend()
{
    if (m_blob) {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
    }
}

void BlobTextReader::readText(int64_t offset, size_t n, unsigned char* into)
{
    // The value's pages are read one system call each otherwise.
    ReadAheadScope readAhead(m_cabinet.db().handle());
    for (int attempt = 0;; ++attempt) {
        if (!m_blob) {
            openHandle();
            ++m_reopens;
            // A different length after reopening means the row was rewritten; the pieces already
            // returned belong to the old value, so reading on would mix two versions.
            if (sqlite3_blob_bytes(m_blob) != m_length) {
                suspend();
                throw CppSQLite3Exception(SQLITE_ABORT, "the stored value changed while it was read");
            }
        }
        const int rc = sqlite3_blob_read(m_blob, into, static_cast<int>(n), static_cast<int>(offset));
        if (rc == SQLITE_OK)
            return;
        // Closing the handle here makes the next pass of the loop reopen it.
        suspend();
        // A rollback or a write elsewhere on the connection aborts the handle:
        // open it again once; a second failure is the row's own.
        if (rc != SQLITE_ABORT || attempt > 0)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_cabinet.db().handle()));
    }
}

int64_t BlobTextReader::measure()
{
    std::lock_guard guard(m_cabinet.lock());
    BlobTextDecodeState state;
    int64_t raw = 0;
    std::string text;
    // The loop also stops once the decoder reports Ended, so bytes after that point are never
    // read.
    for (int64_t at = 0; at < m_length && state.phase != BlobTextDecodeState::Phase::Ended;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m_pieceBytes), m_length - at));
        text.resize(n);
        readText(at, n, reinterpret_cast<unsigned char*>(text.data()));
        const int64_t produced =
            decodeBlobTextPiece(state, reinterpret_cast<const unsigned char*>(text.data()), n, nullptr);
        if (produced < 0)
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
        raw += produced;
        at += static_cast<int64_t>(n);
    }
    // A text cut short, leaving the decoder incomplete, is rejected even though every piece
    // decoded.
    if (!state.complete())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
    // Rewinds so that readPiece() starts from the first byte with a fresh decoder.
    m_offset = 0;
    m_state = BlobTextDecodeState();
    return raw;
}

bool BlobTextReader::readPiece(std::string& out)
{
    std::lock_guard guard(m_cabinet.lock());
    // At the end, a decoder that has not completed throws, so a truncated value does not just
    // return false.
    if (m_offset >= m_length || m_state.phase == BlobTextDecodeState::Phase::Ended) {
        if (!m_state.complete())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
        return false;
    }
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(m_pieceBytes), m_length - m_offset));
    m_text.resize(n);
    readText(m_offset, n, reinterpret_cast<unsigned char*>(m_text.data()));
    const size_t at = out.size();
    // Out gets room for n bytes, the raw piece size, and is then trimmed to what the decoder
    // produced; for example, 262144 raw bytes decoding to 100000 leave out 100000 bytes longer.
    out.resize(at + n);
    const int64_t produced = decodeBlobTextPiece(m_state, reinterpret_cast<const unsigned char*>(m_text.data()), n,
                                                 reinterpret_cast<unsigned char*>(out.data() + at));
    if (produced < 0)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Cannot decode binary");
    out.resize(at + static_cast<size_t>(produced));
    // The offset advances by raw bytes, so textRead() counts escaped text, not decoded output.
    m_offset += static_cast<int64_t>(n);
    return true;
}

} // namespace morvia
