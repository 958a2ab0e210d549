/*
 * Sorts a stored Calendar row into its kind by Priority and due year, and packs an entry's days
 * and times of day for the grid's day index.
 */
#include "core/calendar/CalendarEntry.h"

namespace morvia {

bool isAppointmentDue(const CalendarTime& due)
{
    return !due.valid() || due.year() <= kAppointmentYearLimit;
}

EntryDays EntryDays::of(const CalendarEntry& entry)
{
    auto day = [](const CalendarTime& t) {
        // An unreadable time becomes kNone, which DayIndex skips; a valid one counts days since
        // 1970-01-01.
        return t.valid() ? static_cast<int32_t>(t.day().time_since_epoch().count()) : kNone;
    };
    return {day(entry.start), day(entry.due), entry.start.secondsOfDay(), entry.due.secondsOfDay(), entry.kind};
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
