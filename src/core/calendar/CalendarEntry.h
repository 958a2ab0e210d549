#pragma once
// One line of the calendar's entry list: a stored Calendar row or a TTree
// node shown as a document entry. Times are parsed once, when the entry is
// made, so drawing never reads text.

#include "core/calendar/CalendarTime.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvia {

// Where an entry comes from. Document entries are told apart by origin, never
// by priority: a stored row may carry any Priority, -3 included.
enum class EntryOrigin : uint8_t { Calendar, Document };

// The identity of an entry: requests from the grid and the dialogs carry it
// instead of a list position, so a request that outlived a change of the list
// finds nothing rather than the wrong entry.
struct EntryKey
{
    EntryOrigin origin = EntryOrigin::Calendar;
    int64_t id = 0;
    bool operator==(const EntryKey&) const = default;
};

enum class EntryKind : uint8_t {
    Appointment, // Priority >= 1, due year <= 2000 (or no readable due time)
    Task,        // Priority >= 1, due year > 2000
    Income,      // Priority -1
    Expense,     // Priority -2
    Unknown,     // any other stored Priority (0, -3, -7, ...): shown, opens nothing
    Diary,       // TTree node with ParentId < 0
    Document,    // every other TTree node
};

// Stored values of the kinds.
constexpr int kIncomePriority = -1;
constexpr int kExpensePriority = -2;
// The list priority of document entries (diary notes and other nodes).
constexpr int kDiaryPriority = -3;
constexpr int kDocumentPriority = -4;
// The year that separates appointments (no due time) from tasks.
constexpr int kAppointmentYearLimit = 2000;
// The due date written for appointments and for money rows.
constexpr int kAppointmentDueYear = 1979, kAppointmentDueMonth = 11, kAppointmentDueDay = 30;
constexpr const char* kMoneyDueText = "1970-11-11 11:11:11";

struct CalendarEntry
{
    EntryKey key;
    // Stored Priority for Calendar rows (clamped to int); kDiaryPriority or
    // kDocumentPriority for document entries.
    int priority = 0;
    // Completion in percent for appointments and tasks, the amount in yuan for
    // money rows; 0 for documents.
    int64_t complate = 0;
    std::string title;  // program text (UTF-8)
    CalendarTime start; // StartTime, or the node's CreateTime
    CalendarTime due;   // DueTime, or the node's MarkTime
    EntryKind kind = EntryKind::Unknown;

    bool isDocument() const { return key.origin == EntryOrigin::Document; }
    // Appointments and tasks (the stored Priority is 1 or more).
    bool isTaskLike() const { return kind == EntryKind::Appointment || kind == EntryKind::Task; }
};

// The days an entry lies on and their times of day, packed small: what the
// grid's day index is built from. Kept beside the list by CCalendarDoc.
struct EntryDays
{
    static constexpr int32_t kNone = INT32_MIN;
    int32_t start = kNone; // days since 1970-01-01, or kNone for an unreadable time
    int32_t due = kNone;
    // The times of day, so that ordering a day's lines reads no entry.
    int32_t startSeconds = 0;
    int32_t dueSeconds = 0;
    EntryKind kind = EntryKind::Unknown;

    static EntryDays of(const CalendarEntry& entry);
};

// The kind of a stored Calendar row.
EntryKind calendarRowKind(int priority, const CalendarTime& due);
// A due time that makes an appointment: unreadable, or in a year up to 2000.
bool isAppointmentDue(const CalendarTime& due);

} // namespace morvia
