#pragma once
// Prepared statements of the copy loops, kept for reuse on one connection
// (values bound without a copy, statements prepared as long-lived). The copy loops run
// the same few statements thousands of times; preparing each anew costs more
// than running it.
//
// Threads: one thread at a time, under the cabinet lock when the connection
// is the shared one. A cursor from query() resets its statement when it goes
// out of scope (so no read stays open on the connection) and must not outlive
// the cache; destroy the cache before the connection closes. Failures throw
// CppSQLite3Exception.

#include "core/store/CppSQLite3DB.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace morvia {

class TransferStatements
{
  public:
    explicit TransferStatements(CppSQLite3DB& db);
    TransferStatements(const TransferStatements&) = delete;
    TransferStatements& operator=(const TransferStatements&) = delete;
    ~TransferStatements();

    class Cursor : public CppSQLite3Query
    {
      public:
        Cursor(sqlite3* db, sqlite3_stmt* stmt, bool atEnd);
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        ~Cursor() override;

      private:
        sqlite3_stmt* m_statement;
    };

    // Runs one statement with bound parameters; the cursor is at its first row.
    Cursor query(const std::string& sql, const std::vector<SqlValue>& params);
    // Runs one statement to its end.
    void run(const std::string& sql, const std::vector<SqlValue>& params);
    // Finalizes every statement (for example before the connection closes).
    void clear();

  private:
    sqlite3_stmt* prepared(const std::string& sql);
    sqlite3_stmt* start(const std::string& sql, const std::vector<SqlValue>& params,
                        bool copyValues, bool& atEnd);

    CppSQLite3DB& m_db;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

} // namespace morvia
