#include "core/calendar/CalendarEntry.h"

#include <algorithm>

namespace morvia {

bool isAppointmentDue(const CalendarTime& due)
{
    return !due.valid() || due.year() <= kAppointmentYearLimit;
}

EntryDays EntryDays::of(const CalendarEntry& entry)
{
    auto day = [](const CalendarTime& t) {
        return t.valid() ? static_cast<int32_t>(t.day().time_since_epoch().count()) : kNone;
    };
    return {day(entry.start), day(entry.due), entry.start.secondsOfDay(), entry.due.secondsOfDay(),
            entry.kind};
}

void DayBlock::add(const EntryDays& days)
{
    if (days.start != EntryDays::kNone) {
        startLow = std::min(startLow, days.start);
        startHigh = std::max(startHigh, days.start);
    }
    if (days.due != EntryDays::kNone) {
        dueLow = std::min(dueLow, days.due);
        dueHigh = std::max(dueHigh, days.due);
    }
}

DayBlock DayBlock::of(const std::vector<EntryDays>& days, size_t from)
{
    DayBlock block;
    for (size_t i = from; i < days.size() && i < from + kDayBlockSize; ++i)
        block.add(days[i]);
    return block;
}

EntryKind calendarRowKind(int priority, const CalendarTime& due)
{
    if (priority >= 1)
        return isAppointmentDue(due) ? EntryKind::Appointment : EntryKind::Task;
    if (priority == kIncomePriority)
        return EntryKind::Income;
    if (priority == kExpensePriority)
        return EntryKind::Expense;
    return EntryKind::Unknown;
}

} // namespace morvia
