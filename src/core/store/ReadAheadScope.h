#pragma once
// Switches read-ahead of a connection's main file on for the life of the
// scope and restores the state before it, on every exit path. Used around a
// long sequential read of one stored value; the caller holds the cabinet lock
// for the scope's whole life.

#include "core/store/ReadAheadVfs.h"

namespace morvia {

class ReadAheadScope
{
public:
    explicit ReadAheadScope(sqlite3* db)
        : m_db(db)
        , m_before(db ? ReadAheadVfs::set(db, true) : false)
    {
    }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;
    ~ReadAheadScope()
    {
        if (m_db && !m_before)
            ReadAheadVfs::set(m_db, false);
    }

private:
    sqlite3* m_db;
    bool m_before;
};

} // namespace morvia
