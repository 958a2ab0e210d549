#pragma once
// Prepared statements kept on a connection between uses, keyed by their SQL
// text, so that a page does not compile the same statements on every request.
// A statement handed out belongs to one cursor until given back; given back,
// it is reset and its bindings cleared (it holds no lock and no read). Once
// the connection closes, statements given back are finalized.
//
// Threads: take() and give() may be called from any thread (an internal mutex).
// The cache is shared by the connection and its cursors, so a cursor that
// outlives the connection object still gives its statement back safely.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace morvia {

class StatementCache
{
public:
    // At most this many idle statements are kept; more are finalized. Pages
    // and the copy loops use a few dozen texts between them.
    static constexpr size_t kMaxIdle = 128;

    explicit StatementCache(sqlite3* db);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // An idle statement compiled from exactly this text, or nullptr.
    sqlite3_stmt* take(std::string_view sql);
    // Resets the statement and keeps it (or finalizes it when the cache is full
    // or closed). Returns the reset's result: the error of the last step, if
    // it failed, as finalizing would.
    int give(sqlite3_stmt* stmt);
    // Finalizes every idle statement; later give() calls finalize.
    void close();

private:
    [[maybe_unused]] sqlite3* m_db; // the connection every statement here belongs to
    std::mutex m_lock;
    bool m_closed = false;
    size_t m_idleCount = 0;
    // Looked up by the text itself: no copy of it per statement run.
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using IdleMap = std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>>;
    IdleMap m_idle;
};

} // namespace morvia
