#pragma once
// Frames a multi-statement write with "begin transaction" / "commit transaction"
// and runs "rollback transaction" in the destructor unless committed, so every
// exit path (early return, exception) leaves the connection clean. The caller
// holds the cabinet lock for the guard's whole life.
//
// Inside a transaction already open on the connection (a server request reads
// in one transaction) the guard frames its work with a savepoint instead, so
// that it still commits or rolls back as one piece.

#include "core/store/CppSQLite3DB.h"

namespace morvia {

class Transaction
{
public:
    explicit Transaction(CppSQLite3DB& db)
        : m_db(db)
        , m_nested(db.inTransaction())
    {
        m_db.runStatement(m_nested ? "savepoint nested_write" : "begin transaction");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_db.runStatement(m_nested ? "rollback to nested_write; release nested_write" : "rollback transaction");
            } catch (...) {
                // The connection may already have rolled back on its own.
            }
        }
    }

    void commit()
    {
        m_db.runStatement(m_nested ? "release nested_write" : "commit transaction");
        m_done = true;
    }

private:
    CppSQLite3DB& m_db;
    bool m_nested;
    bool m_done = false;
};

} // namespace morvia
