/*
 * Keeps finished statements per SQL text so later take() calls can reuse them instead of preparing
 * again. give() resets a statement and files it under its sqlite3_sql text while the cache is open
 * and below kMaxIdle, and finalizes it otherwise. close() marks the cache closed and finalizes
 * every idle statement.
 */
#include "core/store/StatementCache.h"

#include <sqlite3.h>

namespace morvia {

StatementCache::StatementCache(sqlite3* db)
    : m_db(db)
{
}

StatementCache::~StatementCache()
{
    close();
}

sqlite3_stmt* StatementCache::take(std::string_view sql)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return nullptr;
    auto it = m_idle.find(sql);
    if (it == m_idle.end() || it->second.empty())
        return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --m_idleCount;
    return stmt;
}

int StatementCache::give(sqlite3_stmt* stmt)
{
    if (!stmt)
        return SQLITE_OK;
    // Reset and clearing run outside the lock; the reset's code is returned whether the statement
    // is kept or finalized.
    const int rc = sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard guard(m_lock);
        if (!m_closed && m_idleCount < kMaxIdle) {
            if (const char* sql = sqlite3_sql(stmt)) {
                auto it = m_idle.find(std::string_view(sql));
                if (it == m_idle.end())
                    it = m_idle.emplace(sql, std::vector<sqlite3_stmt*>()).first;
                it->second.push_back(stmt);
                ++m_idleCount;
                return rc;
            }
        }
    }
    sqlite3_finalize(stmt);
    return rc;
}

void StatementCache::close()
{
    // Finalizing happens after the lock is released, on the swapped-out map.
    IdleMap idle;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        idle.swap(m_idle);
        m_idleCount = 0;
    }
    for (auto& [sql, statements] : idle)
        for (sqlite3_stmt* stmt : statements)
            sqlite3_finalize(stmt);
}

} // namespace morvia
