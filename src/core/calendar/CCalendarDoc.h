#pragma once
// The calendar's entry list: every Calendar row (by StartTime text), then every
// TTree node as a document entry (by CreateTime). The month grid draws it;
// the calendar commands (CalendarCommands.h) and the tree panel change it.
//
// Owned by the calendar window; used on the user-interface thread only. The
// load takes the cabinet lock for its two queries.

#include "core/calendar/CalendarEntry.h"
#include "core/calendar/DayIndex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

class Cabinet;

struct CalendarLoadResult
{
    bool loaded = false;       // a cabinet was open, so the list was rebuilt
    bool createdTable = false; // the cabinet had no Calendar table; it has one now
    bool complete = true;      // false: a database error stopped the load part-way
    std::string notice;        // what to tell the user when not complete
    std::string error;         // the engine's message, for the log
};

class CCalendarDoc
{
public:
    CCalendarDoc() = default;

    // Rebuilds the list from the open cabinet, creating the Calendar table when
    // it is missing. A database error keeps what was read and reports it in
    // the result; nothing is thrown. Without an open cabinet the list stays.
    CalendarLoadResult load(Cabinet& cabinet);

    const std::vector<CalendarEntry>& entries() const { return m_entries; }
    // EntryDays::of(entries()[i]) for every i.
    const std::vector<EntryDays>& days() const { return m_days; }
    // Where every entry shows on the grid, by day.
    const DayIndex& dayIndex() const { return m_index; }
    // Changes with every change of the list; the grid rebuilds its lines when
    // it differs from the value of its last build.
    uint64_t revision() const { return m_revision; }

    const CalendarEntry* find(const EntryKey& key) const;
    std::optional<size_t> indexOf(const EntryKey& key) const;

    // The tree panel made a node while the calendar is open: a document entry
    // with start and due = now.
    void appendNode(int64_t nodeId, const std::string& title, int parentId, const CalendarTime& now);

    // Used by the calendar commands after their writes succeeded.
    void append(CalendarEntry entry);
    bool replace(const CalendarEntry& entry); // by key; false when it is gone
    bool remove(const EntryKey& key);
    void clear();

    // The entry of a TTree row.
    static CalendarEntry documentEntry(int64_t nodeId, std::string title, int parentId, const CalendarTime& created,
                                       const CalendarTime& marked);

private:
    void push(CalendarEntry&& entry); // the day index is built after a load

    std::vector<CalendarEntry> m_entries;
    std::vector<EntryDays> m_days;
    DayIndex m_index;
    uint64_t m_revision = 0;
};

} // namespace morvia
