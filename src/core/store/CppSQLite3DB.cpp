/*
 * Wraps one SQLite connection: opening it through the sequential-I/O VFS, running plain or
 * parameterised SQL, and turning every failure into a CppSQLite3Exception. Bound statements go
 * through prepareCached, bindAll and stepFirst or a step loop, and leave through dispose, which
 * either gives the statement back to the StatementCache or finalizes it. The cache is shared with
 * the query cursors that stepFirst hands out, so a cursor can return its statement after the call
 * ends. The gbk_contains SQL function is registered on each open connection.
 */
#include "core/store/CppSQLite3DB.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/SequentialIoVfs.h"
#include "core/store/StatementCache.h"
#include "core/text/Encoding.h"
#include "core/text/Number.h"

#include <sqlite3.h>

#include <cstring>

namespace morvia {

CppSQLite3DB::CppSQLite3DB() = default;

CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

void CppSQLite3DB::close()
{
    // The cache goes first because it holds compiled statements of the connection closed below.
    if (m_cache) {
        m_cache->close();
        m_cache.reset();
    }
    if (m_db) {
        // Statements still alive elsewhere keep the file open until finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {

// gbk_contains(text, words): substring test on whole GB18030 characters. SQL's
// LIKE walks its operands as UTF-8, which splits GBK characters: Chinese words
// are missed and false hits appear across character boundaries.
void gbkContainsFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // NULL in either argument gives NULL, as LIKE does, not false.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const size_t textSize = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    const auto* words = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const size_t wordsSize = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    const bool found =
        gbkContains(std::string_view(text ? text : "", textSize), std::string_view(words ? words : "", wordsSize));
    sqlite3_result_int(context, found ? 1 : 0);
}

} // namespace

void CppSQLite3DB::open(const std::string& utf8Path, int flags)
{
    close();
    int rc = sqlite3_open_v2(utf8Path.c_str(), &m_db, flags, SequentialIoVfs::name());
    if (rc != SQLITE_OK) {
        // The exception copies the engine's message into its own buffer before close() frees the
        // handle, which SQLite allocates even when opening fails.
        CppSQLite3Exception e(rc, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        close();
        throw e;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    m_cache = std::make_shared<StatementCache>(m_db);
    // Deterministic lets the engine evaluate a call once when its arguments are constant.
    sqlite3_create_function_v2(m_db, "gbk_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               gbkContainsFunction, nullptr, nullptr, nullptr);
}

void CppSQLite3DB::connect(const std::string& utf8Path)
{
    open(utf8Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void CppSQLite3DB::connectReadOnly(const std::string& utf8Path)
{
    open(utf8Path, SQLITE_OPEN_READONLY);
    // https://www.sqlite.org/security.html, "untrusted database files".
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    try {
        runStatement("PRAGMA trusted_schema=OFF; PRAGMA cell_size_check=ON; PRAGMA mmap_size=0;");
    } catch (...) {
        close();
        throw;
    }
}

std::string CppSQLite3DB::fileName() const
{
    if (!m_db)
        return std::string();
    const char* name = sqlite3_db_filename(m_db, "main");
    return name ? name : "";
}

bool CppSQLite3DB::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void CppSQLite3DB::checkDB() const
{
    if (!m_db)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
}

bool CppSQLite3DB::hasTable(const char* name)
{
    checkDB();
    // The text comes from the engine's formatter, so it is released with sqlite3_free on both the
    // normal and the throwing path.
    char* sql = sqlite3_mprintf("select count(*) from sqlite_master where type='table' and name='%s'", name);
    try {
        int n = runScalar(sql);
        sqlite3_free(sql);
        return n > 0;
    } catch (...) {
        sqlite3_free(sql);
        throw;
    }
}

int CppSQLite3DB::runStatement(const char* sql)
{
    checkDB();
    char* error = nullptr;
    // The error text is allocated by sqlite3_exec; the true flag makes the exception release it.
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, error, true);
    return sqlite3_changes(m_db);
}

sqlite3_stmt* CppSQLite3DB::prepare(const char* sql, unsigned flags)
{
    checkDB();
    sqlite3_stmt* stmt = nullptr;
    // Length -1 reads up to the NUL; any statements after the first are ignored.
    int rc = sqlite3_prepare_v3(m_db, sql, -1, flags, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, "");
    return stmt;
}

sqlite3_stmt* CppSQLite3DB::prepareCached(const std::string& sql, bool& cached)
{
    checkDB();
    if (sqlite3_stmt* stmt = m_cache->take(sql)) {
        cached = true;
        return stmt;
    }
    // Kept for reuse: allocated outside the connection's small-object pool.
    sqlite3_stmt* stmt = prepare(sql.c_str(), SQLITE_PREPARE_PERSISTENT);
    const char* kept = sqlite3_sql(stmt);
    // For multi-statement text such as "select 1; select 2" the engine keeps only the first
    // statement, so the texts differ, cached stays false, and dispose finalizes the statement
    // instead of caching it under the wrong key.
    cached = kept && std::strcmp(kept, sql.c_str()) == 0;
    return stmt;
}

int CppSQLite3DB::dispose(sqlite3_stmt* stmt, bool cached)
{
    // After close() there is no cache, so a statement still marked as cached is finalized.
    if (cached && m_cache)
        return m_cache->give(stmt);
    return sqlite3_finalize(stmt);
}

void CppSQLite3DB::bindAll(sqlite3_stmt* stmt, bool cached, const std::vector<SqlValue>& params)
{
    // SQLite numbers parameters from 1; params[0] binds ?1.
    int index = 1;
    for (const SqlValue& v : params) {
        int rc = SQLITE_OK;
        // A null pointer would bind NULL; an empty text stays an empty text.
        const char* bytes = v.bytes().data() ? v.bytes().data() : "";
        switch (v.kind()) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, index, v.integer());
            break;
        case SqlValue::Kind::Text:
            // SQLITE_TRANSIENT makes the engine copy the bytes before returning.
            rc = sqlite3_bind_text64(stmt, index, bytes, v.bytes().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case SqlValue::Kind::Borrowed:
            // SQLITE_STATIC copies nothing: the bytes must stay valid until the statement is
            // finalized or this parameter is bound again.
            rc = sqlite3_bind_text64(stmt, index, bytes, v.bytes().size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        if (rc != SQLITE_OK) {
            // Copied before dispose, which can replace the connection's error message.
            const std::string message = sqlite3_errmsg(m_db);
            dispose(stmt, cached);
            throw CppSQLite3Exception(rc, message.c_str());
        }
        ++index;
    }
}

CppSQLite3Query CppSQLite3DB::stepFirst(sqlite3_stmt* stmt, bool cached)
{
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, stmt, rc == SQLITE_DONE, true, cached ? m_cache : nullptr);
    // For a finalized statement, the code returned by disposal repeats the error of the failed
    // step.
    rc = dispose(stmt, cached);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

CppSQLite3Query CppSQLite3DB::runQuery(const char* sql)
{
    return stepFirst(prepare(sql), false);
}

CppSQLite3Query CppSQLite3DB::runQuery(const std::string& sql, const std::vector<SqlValue>& params)
{
    bool cached = false;
    sqlite3_stmt* stmt = prepareCached(sql, cached);
    bindAll(stmt, cached, params);
    return stepFirst(stmt, cached);
}

int CppSQLite3DB::runStatement(const std::string& sql, const std::vector<SqlValue>& params)
{
    bool cached = false;
    sqlite3_stmt* stmt = prepareCached(sql, cached);
    bindAll(stmt, cached, params);
    int rc;
    // Any result rows are discarded; the loop only runs the statement to its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // Read before the statement is reset: another statement of this thread
    // could change it afterwards.
    const int changed = sqlite3_changes(m_db);
    if (rc != SQLITE_DONE) {
        rc = dispose(stmt, cached);
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
    dispose(stmt, cached);
    return changed;
}

int CppSQLite3DB::runScalar(const char* sql)
{
    CppSQLite3Query q = runQuery(sql);
    // An empty result or a result without columns is an error, not zero.
    if (q.atEnd() || q.columnCount() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
    const char* v = q.text(0);
    // A NULL first column yields 0.
    return v ? leadingInt(v) : 0;
}

int CppSQLite3DB::runScalar(const std::string& sql, const std::vector<SqlValue>& params)
{
    CppSQLite3Query q = runQuery(sql, params);
    if (q.atEnd() || q.columnCount() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid scalar query");
    const char* v = q.text(0);
    return v ? leadingInt(v) : 0;
}

int CppSQLite3DB::lengthLimit()
{
    checkDB();
    // A new value of -1 leaves the limit unchanged and only reads it.
    return sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, -1);
}

int64_t CppSQLite3DB::totalChanges()
{
    checkDB();
    return sqlite3_total_changes64(m_db);
}

} // namespace morvia
