#pragma once
// Switch the sequential helps of a connection's main file on for the life of
// a scope and restore the state before it, on every exit path. The caller
// holds the cabinet lock for the scope's whole life.

#include "core/store/SequentialIoVfs.h"

namespace morvia {

// Around a long sequential read of one stored value.
class ReadAheadScope
{
public:
    explicit ReadAheadScope(sqlite3* db)
        : m_db(db)
        , m_before(db ? SequentialIoVfs::set(db, true) : false)
    {
    }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;
    ~ReadAheadScope()
    {
        if (m_db && !m_before)
            SequentialIoVfs::set(m_db, false);
    }

private:
    sqlite3* m_db;
    bool m_before;
};

// Around a statement that writes one large value. Whatever is still gathered
// when the scope ends is sent then (the commit has normally sent it); should
// that fail, it is dropped and the transaction's commit fails.
class WriteGatherScope
{
public:
    explicit WriteGatherScope(sqlite3* db)
        : m_db(db)
    {
        if (m_db)
            SequentialIoVfs::setGathering(m_db, true, m_before);
    }
    WriteGatherScope(const WriteGatherScope&) = delete;
    WriteGatherScope& operator=(const WriteGatherScope&) = delete;
    ~WriteGatherScope()
    {
        bool on = false;
        if (m_db && !m_before)
            SequentialIoVfs::setGathering(m_db, false, on);
    }

private:
    sqlite3* m_db;
    bool m_before = false;
};

} // namespace morvia
