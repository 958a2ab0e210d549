/*
 * Keeps the calendar's entries in three stores that must stay in step: m_entries, m_days (the days
 * each entry covers, at the same position) and m_index, a day index built over m_days. load
 * rebuilds all three from the cabinet under its lock: Calendar rows first, then TTree nodes as
 * document entries, filling both vectors through push and building the index once at the end.
 * append, replace and remove change one position in both vectors and tell the index which position
 * changed. Every change, clear included, raises the revision. Lookups by key scan the list in
 * order.
 */
#include "core/calendar/CCalendarDoc.h"

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"

#include <algorithm>
#include <limits>

namespace morvia {

namespace {

constexpr const char* kPartialLoadNotice = "日历记录没有全部读出，只显示已读出的部分！";

// Saturates instead of wrapping: a stored 3000000000 becomes 2147483647.
int clampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A NULL column gives a default CalendarTime without calling parse.
CalendarTime timeColumn(const CppSQLite3Query& q, int index)
{
    const char* text = q.text(index);
    return text ? CalendarTime::parse(text) : CalendarTime();
}

} // namespace

CalendarEntry CCalendarDoc::documentEntry(int64_t nodeId, std::string title, int parentId, const CalendarTime& created,
                                          const CalendarTime& marked)
{
    CalendarEntry e;
    e.key = {EntryOrigin::Document, nodeId};
    // A negative parentId marks a diary note (addDiary passes -1); any other parent makes a
    // document entry. Both kinds keep the NodeId as the key's id.
    e.priority = parentId < 0 ? kDiaryPriority : kDocumentPriority;
    e.kind = parentId < 0 ? EntryKind::Diary : EntryKind::Document;
    e.title = std::move(title);
    e.start = created;
    e.due = marked;
    return e;
}

CalendarLoadResult CCalendarDoc::load(Cabinet& cabinet)
{
    CalendarLoadResult result;
    // loaded stays false, and the list, index and revision are left as they were.
    if (!cabinet.isOpen())
        return result;
    result.loaded = true;
    // Cleared before any query, so a failed load leaves only what was read, and the revision
    // change makes the grid rebuild.
    clear();
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    // False when checking or creating the table threw: the Calendar query is then skipped, but the
    // documents are still read.
    bool haveTable = true;
    try {
        if (!db.hasTable("Calendar")) {
            // A new table is empty: the documents still load below.
            db.runStatement(Cabinet::kCalendarTableSql);
            result.createdTable = true;
        }
    } catch (const CppSQLite3Exception& e) {
        haveTable = false;
        result.complete = false;
        result.error = e.message();
    }
    try {
        // A table made just now has no rows, so there is nothing to query.
        if (haveTable && !result.createdTable) {
            CppSQLite3Query q = db.runQuery("select ID, Title, StartTime, DueTime, Complate, "
                                            "Priority from Calendar order by StartTime;");
            while (!q.atEnd()) {
                CalendarEntry e;
                e.key = {EntryOrigin::Calendar, q.int64Or(0, 0)};
                e.title = q.stringOr(1);
                e.start = timeColumn(q, 2);
                e.due = timeColumn(q, 3);
                e.complate = q.int64Or(4, 0);
                e.priority = clampToInt(q.int64Or(5, 0));
                e.kind = calendarRowKind(e.priority, e.due);
                push(std::move(e));
                q.advance();
            }
        }
        // Shares the try block with the Calendar query: an error while reading Calendar rows also
        // skips this query, so no documents load then.
        CppSQLite3Query q =
            db.runQuery("select NodeId, Title, ParentId, CreateTime, MarkTime from TTree order by CreateTime;");
        while (!q.atEnd()) {
            push(documentEntry(q.int64Or(0, 0), q.stringOr(1), clampToInt(q.int64Or(2, 0)), timeColumn(q, 3),
                               timeColumn(q, 4)));
            q.advance();
        }
    } catch (const CppSQLite3Exception& e) {
        result.complete = false;
        // The first error is kept, so a table error is not hidden by a later query error.
        if (result.error.empty())
            result.error = e.message();
    }
    // Built once over every pushed entry, a partial read included; push does not touch the index.
    m_index.build(m_days);
    if (!result.complete)
        result.notice = kPartialLoadNotice;
    return result;
}

const CalendarEntry* CCalendarDoc::find(const EntryKey& key) const
{
    auto at = indexOf(key);
    // The pointer aims into m_entries and goes stale after any append or remove, which can move or
    // shift the entries.
    return at ? &m_entries[*at] : nullptr;
}

std::optional<size_t> CCalendarDoc::indexOf(const EntryKey& key) const
{
    // A linear scan that returns the first entry with this key.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return i;
    return std::nullopt;
}

void CCalendarDoc::appendNode(int64_t nodeId, const std::string& title, int parentId, const CalendarTime& now)
{
    append(documentEntry(nodeId, title, parentId, now, now));
}

void CCalendarDoc::push(CalendarEntry&& entry)
{
    // The days are taken from the entry before it is moved into the list.
    m_days.push_back(EntryDays::of(entry));
    m_entries.push_back(std::move(entry));
}

void CCalendarDoc::append(CalendarEntry entry)
{
    push(std::move(entry));
    // The new entry is always the last one, so its position is size() - 1.
    m_index.appended(static_cast<uint32_t>(m_entries.size() - 1), m_days.back());
    ++m_revision;
}

bool CCalendarDoc::replace(const CalendarEntry& entry)
{
    auto at = indexOf(entry.key);
    if (!at)
        return false;
    m_entries[*at] = entry;
    // The days are worked out again, since start or due may have changed.
    m_days[*at] = EntryDays::of(entry);
    m_index.replaced(static_cast<uint32_t>(*at), m_days[*at]);
    ++m_revision;
    return true;
}

bool CCalendarDoc::remove(const EntryKey& key)
{
    auto at = indexOf(key);
    if (!at)
        return false;
    // Erasing shifts every later entry down by one; both vectors are erased at the same position,
    // and the index is told which position went.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(*at));
    m_days.erase(m_days.begin() + static_cast<std::ptrdiff_t>(*at));
    m_index.removed(static_cast<uint32_t>(*at));
    ++m_revision;
    return true;
}

void CCalendarDoc::clear()
{
    m_entries.clear();
    m_days.clear();
    m_index.clear();
    ++m_revision;
}

} // namespace morvia
