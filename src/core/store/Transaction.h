#pragma once
// The one way to frame several statements as one piece of work on a
// connection. The caller holds the cabinet lock for the guard's whole life
// when the connection is the shared one.
//
// Kind: a write takes the file's write lock when it begins, so that it waits
// (up to the busy time-out) for another program's write to end; a read that
// writes later asks for the lock only then and fails at once with SQLITE_BUSY
// if another holds it. A read transaction holds its reads together: the file
// is locked and checked for changes once, not once per statement.
//
// Ending: a guard left without commit() rolls its work back
// (RollbackUnlessCommitted, for writes that must be whole), or commits unless
// it is left by an exception (CommitUnlessUnwinding, for reads and the small
// writes a read may make along the way, such as a column added to an old
// cabinet). A commit that fails in the destructor rolls back instead.
//
// Inside a transaction already open on the connection (a server request
// reads in one transaction) the guard frames its work with a savepoint
// instead, so that it still commits or rolls back as one piece.

#include "core/store/CppSQLite3DB.h"

#include <exception>

namespace morvia {

class Transaction
{
public:
    enum class Kind { Write, Read };
    enum class Ending { RollbackUnlessCommitted, CommitUnlessUnwinding };

    explicit Transaction(CppSQLite3DB& db, Kind kind = Kind::Write, Ending ending = Ending::RollbackUnlessCommitted)
        : m_db(db)
        , m_nested(db.inTransaction())
        , m_ending(ending)
        , m_exceptions(std::uncaught_exceptions())
    {
        run(m_nested ? "savepoint nested_write" : beginText(kind));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction()
    {
        // A connection closed meanwhile has rolled back on its own.
        if (m_done || !m_db.isOpen())
            return;
        const bool unwinding = std::uncaught_exceptions() > m_exceptions;
        if (m_ending == Ending::CommitUnlessUnwinding && !unwinding) {
            try {
                commit();
                return;
            } catch (...) {
                // Rolled back below.
            }
        }
        try {
            rollback();
        } catch (...) {
            // The connection may already have rolled back on its own.
        }
    }

    void commit()
    {
        run(m_nested ? "release nested_write" : "commit transaction");
        m_done = true;
    }

    void rollback()
    {
        m_done = true;
        if (m_nested) {
            run("rollback to nested_write");
            run("release nested_write");
        } else if (m_db.inTransaction()) {
            run("rollback transaction");
        }
    }

private:
    static const char* beginText(Kind kind)
    {
        return kind == Kind::Write ? "begin immediate transaction" : "begin transaction";
    }
    // Single statements through the connection's statement cache: a copy
    // loop frames thousands of small reads.
    void run(const char* sql) { m_db.runStatement(sql, {}); }

    CppSQLite3DB& m_db;
    bool m_nested;
    Ending m_ending;
    int m_exceptions;
    bool m_done = false;
};

} // namespace morvia
