/*
 * Caches one prepared statement per distinct SQL text on a connection and runs it with bound
 * parameters. query returns a Cursor that reads from the cached statement and resets it when
 * destroyed, while run steps the statement to its end and discards any rows. Because every call
 * with the same text shares one statement, and starting it resets it, a Cursor must be finished
 * before the same SQL is run again.
 */
#include "core/transfer/TransferStatements.h"

#include "core/store/CppSQLite3Exception.h"

#include <sqlite3.h>

namespace morvia {

TransferStatements::TransferStatements(CppSQLite3DB& db)
    : m_db(db)
{
}

TransferStatements::~TransferStatements()
{
    // Statements belong to the connection that prepared them, so this object must be cleared or
    // destroyed while that connection still exists.
    clear();
}

void TransferStatements::clear()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
}

sqlite3_stmt* TransferStatements::prepared(const std::string& sql)
{
    // The key is the exact SQL text, so queries that differ only in spacing get separate
    // statements.
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3* db = m_db.handle();
    if (!db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // A failed prepare is not cached, so the next call with this text tries again.
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
    m_statements.emplace(sql, stmt);
    return stmt;
}

TransferStatements::Cursor::Cursor(sqlite3* db, sqlite3_stmt* stmt, bool atEnd)
    : CppSQLite3Query(db, stmt, atEnd, false)
    , m_statement(stmt)
{
}

TransferStatements::Cursor::~Cursor()
{
    // Reset rather than finalized, because the cache still owns the statement.
    sqlite3_reset(m_statement);
}

sqlite3_stmt* TransferStatements::start(const std::string& sql, const std::vector<SqlValue>& params,
                                    bool copyValues, bool& atEnd)
{
    sqlite3_stmt* stmt = prepared(sql);
    sqlite3* db = m_db.handle();
    // Resetting and clearing first stops a previous run's position and bindings from carrying
    // over.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    int index = 1;
    for (const SqlValue& v : params) {
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, index, v.integer());
            break;
        case SqlValue::Kind::Text:
        case SqlValue::Kind::Borrowed:
            // A statement run to its end within run() needs no copy of its values.
            rc =
                sqlite3_bind_text(stmt, index, v.bytes().data(), static_cast<int>(v.bytes().size()),
                                  copyValues ? SQLITE_TRANSIENT : SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
        ++index;
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        atEnd = rc == SQLITE_DONE;
        return stmt;
    }
    // Reset before throwing so the statement can be started again.
    sqlite3_reset(stmt);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
}

TransferStatements::Cursor TransferStatements::query(const std::string& sql,
                                             const std::vector<SqlValue>& params)
{
    bool atEnd = false;
    sqlite3_stmt* stmt = start(sql, params, true, atEnd);
    return Cursor(m_db.handle(), stmt, atEnd);
}

void TransferStatements::run(const std::string& sql, const std::vector<SqlValue>& params)
{
    bool atEnd = false;
    sqlite3_stmt* stmt = start(sql, params, false, atEnd);
    while (!atEnd) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(stmt);
            throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db.handle()));
        }
    }
    // Clearing the bindings drops the uncopied text pointers, so no cached statement keeps
    // pointing at the caller's bytes once run returns.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

} // namespace morvia
