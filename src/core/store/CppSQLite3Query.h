#pragma once
// A forward-only cursor over the rows of one prepared statement. Cursors are
// move-only values: moving hands the statement over, and only the holder
// finalizes it. A cursor belongs to the thread that made it.
// Every failure throws CppSQLite3Exception.

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace morvia {

class StatementCache;

class CppSQLite3Query
{
public:
    CppSQLite3Query() = default;
    // With a cache, the statement goes back to it (reset) instead of being
    // finalized.
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement = true,
                    std::shared_ptr<StatementCache> cache = nullptr);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    int columnCount() const;
    int columnIndex(const char* name) const;
    const char* columnName(int index) const;
    // Storage class of the column in the current row; 5 (NULL) at the end.
    int columnType(int index) const;

    // The engine's text (null for NULL); valid until the cursor moves.
    const char* text(int index) const;
    const char* text(const char* name) const;
    int intOr(int index, int fallback) const;
    int intOr(const char* name, int fallback) const;
    int64_t int64Or(int index, int64_t fallback) const;
    // The column's bytes exactly as stored, or the fallback for NULL.
    std::string textOr(int index, const std::string& fallback) const;
    std::string textOr(const char* name, const std::string& fallback) const;
    // The column decoded from the cabinet's text encoding to program text (UTF-8).
    std::string stringOr(int index, const std::string& fallback = std::string()) const;
    std::string stringOr(const char* name, const std::string& fallback = std::string()) const;
    // The column's bytes, length-aware (for blobs and texts holding NULs).
    std::string bytes(int index) const;
    // Readers of rows from files made elsewhere: only a TEXT value counts as
    // text and only an INTEGER value as a number; NULL and every other storage
    // class read as "" or 0.
    std::string strictText(int index) const;
    int64_t strictInt64(int index) const;
    int strictInt(int index) const;

    bool atEnd() const { return m_atEnd; }
    void advance();
    void release();

private:
    void checkStatement() const;
    void checkIndex(int index) const;
    void finalizeQuietly() noexcept;
    int dispose() noexcept; // finalizes, gives back or (not owned) resets; returns the result code

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_atEnd = true;
    int m_columnCount = 0;
    bool m_ownsStatement = false;
    std::shared_ptr<StatementCache> m_cache;
};

} // namespace morvia
