#include "core/attachments/AttachmentReader.h"

#include "core/store/CppSQLite3Exception.h"

#include <sqlite3.h>

namespace morvia {

AttachmentReader::AttachmentReader(Cabinet& cabinet)
    : m_cabinet(cabinet)
{
}

AttachmentReader::~AttachmentReader() = default;

std::string AttachmentReader::rowStamp()
{
    // MD5 lies after Data in the row: read from the table it would walk the
    // whole stored file, page by page. "+AffixId" keeps the engine off the
    // rowid, so it answers from the TAttachmentNode index, which holds all four
    // (NodeId itself lies before Data). A cabinet without that index, or a row
    // the index form cannot find, is read from the table.
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select File, Size, Time, MD5 from TAttachment "
                                "where NodeId=(select NodeId from TAttachment where AffixId=?1) and +AffixId=?1",
                                {SqlValue(m_affixId)});
    if (q.atEnd()) {
        q.release();
        q = m_cabinet.db().runQuery("select File, Size, Time, MD5 from TAttachment where AffixId=?",
                                    {SqlValue(m_affixId)});
    }
    if (q.atEnd())
        return {};
    std::string stamp;
    for (int i = 0; i < 4; ++i) {
        stamp += q.stringOr(i);
        stamp += '\n';
    }
    return stamp;
}

bool AttachmentReader::open(int affixId)
{
    m_reader.reset();
    m_size = 0;
    m_atEnd = true;
    m_affixId = affixId;
    std::lock_guard guard(m_cabinet.lock());
    int64_t rowId = 0;
    {
        // The rowid, not AffixId, is what the blob interface needs; they agree
        // in every cabinet made by the program, but a cabinet is outside input.
        CppSQLite3Query q =
            m_cabinet.db().runQuery("select rowid, File, Size from TAttachment where AffixId=?", {SqlValue(affixId)});
        if (q.atEnd())
            return false;
        rowId = q.int64Or(0, 0);
        m_fileName = q.stringOr(1);
        m_size = q.int64Or(2, 0);
    }
    m_stamp = rowStamp();
    m_reader = std::make_unique<BlobTextReader>(m_cabinet, "TAttachment", "Data", rowId, kSlice);
    m_reopens = 0;
    m_piece.reserve(kSlice);
    m_atEnd = false;
    return true;
}

std::string_view AttachmentReader::next()
{
    if (m_atEnd || !m_reader)
        return {};
    m_piece.clear();
    if (!m_reader->readPiece(m_piece)) {
        m_atEnd = true;
        m_reader.reset();
        return {};
    }
    if (m_reader->reopens() != m_reopens) {
        // The handle was opened again: the row must be the one we began with.
        std::lock_guard guard(m_cabinet.lock());
        m_reopens = m_reader->reopens();
        if (rowStamp() != m_stamp)
            throw CppSQLite3Exception(SQLITE_ABORT, "the attachment changed while it was read");
    }
    return m_piece;
}

} // namespace morvia
