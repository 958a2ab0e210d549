#pragma once
// One connection to an SQLite file. The engine runs in serialized mode, so
// single calls may come from several threads; multi-statement work is
// serialised by the caller (the cabinet lock). Every failure throws
// CppSQLite3Exception; nothing here shows messages.

#include "core/store/CppSQLite3Query.h"
#include "core/store/SqlValue.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace morvia {

class StatementCache;

class CppSQLite3DB
{
public:
    // How long a statement waits for another connection's lock before it
    // fails with SQLITE_BUSY: long enough for any commit of another program
    // on the same file, short enough that a stuck one shows as an error.
    static constexpr int kBusyTimeoutMs = 60000;

    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens (creating when missing) the file named by a UTF-8 path with
    // read-write-create flags and applies the busy timeout. A connection held
    // before is closed first.
    void connect(const std::string& utf8Path);
    // Opens an existing file read-only, as a file from elsewhere should be
    // read: a wrong path creates nothing, and the schema is not trusted to run
    // functions from views or triggers (trusted_schema off, defensive mode,
    // cell size checks).
    void connectReadOnly(const std::string& utf8Path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // The absolute path of the main database file ("" when not open).
    std::string fileName() const;
    // True while an explicit transaction is open (the engine may end one by
    // itself after some errors).
    bool inTransaction() const;

    // Callers pass only fixed table names: the name is not escaped.
    bool hasTable(const char* name);
    // Runs the whole text (several statements allowed); returns the changed-row
    // count of the last statement.
    int runStatement(const char* sql);
    int runStatement(const std::string& sql) { return runStatement(sql.c_str()); }
    // One statement with bound parameters (?1, ?2, ... or ?). The bound forms
    // keep their compiled statements on the connection for the next call
    // with the same text.
    int runStatement(const std::string& sql, const std::vector<SqlValue>& params);
    // Prepares the first statement, steps once and returns the cursor.
    CppSQLite3Query runQuery(const char* sql);
    CppSQLite3Query runQuery(const std::string& sql) { return runQuery(sql.c_str()); }
    CppSQLite3Query runQuery(const std::string& sql, const std::vector<SqlValue>& params);
    // First column of the first row read by the leading-digits rule.
    int runScalar(const char* sql);
    int runScalar(const std::string& sql) { return runScalar(sql.c_str()); }
    int runScalar(const std::string& sql, const std::vector<SqlValue>& params);

    // Rows changed on this connection since it opened (any thread).
    int64_t totalChanges();
    // The engine's largest text, blob or row, in bytes (SQLITE_LIMIT_LENGTH).
    int lengthLimit();
    int busyTimeoutMs() const { return kBusyTimeoutMs; }
    sqlite3* handle() const { return m_db; }

private:
    void open(const std::string& utf8Path, int flags);
    void checkDB() const;
    sqlite3_stmt* prepare(const char* sql, unsigned flags = 0);
    // A statement for the text from the cache, or compiled (and marked for
    // the cache when the engine keeps exactly this text for it).
    sqlite3_stmt* prepareCached(const std::string& sql, bool& cached);
    // Finalizes, or gives back to the cache; returns the result code.
    int dispose(sqlite3_stmt* stmt, bool cached);
    void bindAll(sqlite3_stmt* stmt, bool cached, const std::vector<SqlValue>& params);
    CppSQLite3Query stepFirst(sqlite3_stmt* stmt, bool cached = false);

    sqlite3* m_db = nullptr;
    std::shared_ptr<StatementCache> m_cache;
};

} // namespace morvia
