#include "core/calendar/CalendarEntry.h"

namespace morvia {

bool isAppointmentDue(const CalendarTime& due)
{
    return !due.valid() || due.year() <= kAppointmentYearLimit;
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
