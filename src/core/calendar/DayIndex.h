#pragma once
// Where every entry of the calendar list shows on the grid, sorted by day:
// each entry puts one hit on each day it shows on (a task on its start and
// its due day, a document on the day it was made and the day it was last
// read). Inside a day the hits follow the order of the day's lines: by group,
// then by time of day, ties in list order. Kept beside the list by
// CCalendarDoc, so that drawing a month only slices it.

#include "core/calendar/CalendarEntry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvia {

// The line groups of a day, in their order on the day.
enum class DayGroup : uint8_t { DueTasks, Tasks, Expenses, Incomes, Diary, Created, Read };
constexpr int kDayGroupCount = 7;
// The groups shown only with the statistics on (documents made or read).
constexpr bool isStatisticsGroup(DayGroup group)
{
    return group >= DayGroup::Created;
}

struct DayHit
{
    int32_t day; // days since 1970-01-01
    DayGroup group;
    int32_t seconds; // time of day of the time that puts the entry on the day
    uint32_t index;  // the entry's position in the list

    bool operator<(const DayHit& o) const
    {
        if (day != o.day)
            return day < o.day;
        if (group != o.group)
            return group < o.group;
        if (seconds != o.seconds)
            return seconds < o.seconds;
        return index < o.index;
    }
};

class DayIndex
{
public:
    // Every entry's hits; `days` is EntryDays::of() of every entry.
    void build(const std::vector<EntryDays>& days);
    void clear() { m_hits.clear(); }

    // The list changed at one position; the rest of the index follows.
    void appended(uint32_t index, const EntryDays& days);
    void replaced(uint32_t index, const EntryDays& days);
    void removed(uint32_t index);

    // The hits on a day, in the order of its lines.
    std::span<const DayHit> on(int32_t day) const;
    const std::vector<DayHit>& hits() const { return m_hits; }

private:
    void insert(uint32_t index, const EntryDays& days);
    void erase(uint32_t index);

    std::vector<DayHit> m_hits;
};

} // namespace morvia
