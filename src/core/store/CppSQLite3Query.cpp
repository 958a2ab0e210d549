/*
 * Wraps one prepared statement as a forward-only cursor: advance() steps it and m_atEnd records
 * whether the last step found no row. Every column reader goes through columnType(), which checks
 * the index and reports NULL past the last row, so readers return their fallback there. A
 * moved-from cursor holds no statement, and dispose() decides where the held one goes: back to the
 * cache, finalized, or only reset when another owner keeps it. Errors from the engine throw
 * CppSQLite3Exception with the connection's message.
 */
#include "core/store/CppSQLite3Query.h"

#include "core/store/CppSQLite3Exception.h"
#include "core/store/StatementCache.h"
#include "core/text/Encoding.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace morvia {

// The column count is read once here; a null statement gives 0, so checkIndex() rejects every
// index.
CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement,
                                 std::shared_ptr<StatementCache> cache)
    : m_db(db)
    , m_stmt(stmt)
    , m_atEnd(atEnd)
    , m_columnCount(stmt ? sqlite3_column_count(stmt) : 0)
    , m_ownsStatement(ownsStatement)
    , m_cache(std::move(cache))
{
}

// exchange leaves other without a statement, so its destructor disposes nothing.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db)
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_atEnd(other.m_atEnd)
    , m_columnCount(other.m_columnCount)
    , m_ownsStatement(other.m_ownsStatement)
    , m_cache(std::move(other.m_cache))
{
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is disposed before taking the other's, or it would never be
        // given back or finalized.
        finalizeQuietly();
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_atEnd = other.m_atEnd;
        m_columnCount = other.m_columnCount;
        m_ownsStatement = other.m_ownsStatement;
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    finalizeQuietly();
}

int CppSQLite3Query::dispose() noexcept
{
    int rc = SQLITE_OK;
    if (m_stmt && m_ownsStatement)
        rc = m_cache ? m_cache->give(m_stmt) : sqlite3_finalize(m_stmt);
    else if (m_stmt)
        rc = sqlite3_reset(m_stmt); // stays with its owner, holding no read
    // Cleared on every path, so a second call does nothing and returns SQLITE_OK.
    m_stmt = nullptr;
    return rc;
}

void CppSQLite3Query::finalizeQuietly() noexcept
{
    dispose();
}

void CppSQLite3Query::checkStatement() const
{
    if (!m_stmt)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::checkIndex(int index) const
{
    checkStatement();
    // With 3 columns only 0, 1 and 2 pass.
    if (index < 0 || index >= m_columnCount)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
}

int CppSQLite3Query::columnCount() const
{
    checkStatement();
    return m_columnCount;
}

int CppSQLite3Query::columnIndex(const char* name) const
{
    checkStatement();
    if (name) {
        // Exact, case-sensitive match; with duplicate column names the first wins, and a null or
        // unknown name throws.
        for (int i = 0; i < m_columnCount; ++i) {
            const char* col = sqlite3_column_name(m_stmt, i);
            if (col && std::strcmp(name, col) == 0)
                return i;
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

const char* CppSQLite3Query::columnName(int index) const
{
    checkIndex(index);
    return sqlite3_column_name(m_stmt, index);
}

int CppSQLite3Query::columnType(int index) const
{
    checkIndex(index);
    // Past the last row the engine's column values are undefined; the cursor
    // reads as NULL there, which callers rely on (largest id of an empty table).
    if (m_atEnd)
        return SQLITE_NULL;
    return sqlite3_column_type(m_stmt, index);
}

const char* CppSQLite3Query::text(int index) const
{
    if (columnType(index) == SQLITE_NULL)
        return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
}

const char* CppSQLite3Query::text(const char* name) const
{
    return text(columnIndex(name));
}

int CppSQLite3Query::intOr(int index, int fallback) const
{
    if (columnType(index) == SQLITE_NULL)
        return fallback;
    return sqlite3_column_int(m_stmt, index);
}

int CppSQLite3Query::intOr(const char* name, int fallback) const
{
    return intOr(columnIndex(name), fallback);
}

int64_t CppSQLite3Query::int64Or(int index, int64_t fallback) const
{
    if (columnType(index) == SQLITE_NULL)
        return fallback;
    return sqlite3_column_int64(m_stmt, index);
}

std::string CppSQLite3Query::textOr(int index, const std::string& fallback) const
{
    if (columnType(index) == SQLITE_NULL)
        return fallback;
    const unsigned char* p = sqlite3_column_text(m_stmt, index);
    // Asked after sqlite3_column_text, so the length counts the text form, embedded NULs included.
    int n = sqlite3_column_bytes(m_stmt, index);
    // The engine can hand back no pointer even for a non-NULL value, for instance when the
    // conversion cannot allocate.
    if (!p)
        return fallback;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string CppSQLite3Query::textOr(const char* name, const std::string& fallback) const
{
    return textOr(columnIndex(name), fallback);
}

std::string CppSQLite3Query::stringOr(int index, const std::string& fallback) const
{
    if (columnType(index) == SQLITE_NULL)
        return fallback;
    // Converted from the engine's own buffer, without a copy in between.
    const unsigned char* p = sqlite3_column_text(m_stmt, index);
    const int n = sqlite3_column_bytes(m_stmt, index);
    // Here a missing pointer gives the converted empty text, not the fallback.
    if (!p)
        return gbkToUtf8(std::string_view());
    return gbkToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
}

std::string CppSQLite3Query::stringOr(const char* name, const std::string& fallback) const
{
    return stringOr(columnIndex(name), fallback);
}

std::string CppSQLite3Query::bytes(int index) const
{
    if (columnType(index) == SQLITE_NULL)
        return std::string();
    const void* p = sqlite3_column_blob(m_stmt, index);
    int n = sqlite3_column_bytes(m_stmt, index);
    // NULL and a missing pointer both give an empty string.
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::string CppSQLite3Query::strictText(int index) const
{
    // A number stored as INTEGER reads as "" here, not as its digits.
    if (columnType(index) != SQLITE_TEXT)
        return std::string();
    return textOr(index, std::string());
}

int64_t CppSQLite3Query::strictInt64(int index) const
{
    if (columnType(index) != SQLITE_INTEGER)
        return 0;
    return sqlite3_column_int64(m_stmt, index);
}

int CppSQLite3Query::strictInt(int index) const
{
    // strictInt64 already gives 0 for non-integers; the range test below then turns, say,
    // 3000000000 into 0.
    const int64_t v = strictInt64(index);
    // Out-of-range values are not this program's numbers either.
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int>(v);
}

void CppSQLite3Query::advance()
{
    checkStatement();
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_atEnd = true;
    } else if (rc == SQLITE_ROW) {
        m_atEnd = false;
    } else {
        // Any other code disposes the statement first, so the exception carries dispose()'s result
        // and the cursor holds nothing afterwards; further reads throw.
        rc = dispose();
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
    }
}

void CppSQLite3Query::release()
{
    // Lets the statement go now rather than in the destructor, so a failure can be thrown; later
    // calls find nothing to dispose.
    const int rc = dispose();
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db));
}

} // namespace morvia
