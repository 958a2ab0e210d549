#pragma once
// Calendar dates and times as the calendar stores them: civil local times with
// no time zone, read and written by our own parser and formatters (never the
// locale's). Day arithmetic counts civil days (std::chrono::sys_days), so a
// daylight-saving change never moves a date.

#include <chrono>
#include <compare>
#include <ctime>
#include <string>
#include <string_view>

namespace morvia {

// One civil day. Valid calendar days lie in 100-01-01 .. 9999-12-31; the
// grid stops scrolling at these ends and the pickers use the same range.
using CalendarDay = std::chrono::sys_days;

constexpr CalendarDay kFirstCalendarDay = CalendarDay{std::chrono::year{100} / 1 / 1};
constexpr CalendarDay kLastCalendarDay = CalendarDay{std::chrono::year{9999} / 12 / 31};

constexpr bool isValidDay(CalendarDay day)
{
    return day >= kFirstCalendarDay && day <= kLastCalendarDay;
}

// The day for a year, month and day of month; false for an impossible day
// (2009-2-30) or one outside the range.
bool makeDay(int year, int month, int dayOfMonth, CalendarDay& out);

int yearOf(CalendarDay day);
int monthOf(CalendarDay day);      // 1..12
int dayOfMonthOf(CalendarDay day); // 1..31
int weekdayOf(CalendarDay day);    // 0 = Sunday .. 6 = Saturday
// The same day of the month `months` later (or earlier), lowered to that
// month's last day where needed (31 January + 1 month = 28 or 29 February).
CalendarDay addMonths(CalendarDay day, int months);

class CalendarTime
{
public:
    // An invalid time: what an unreadable text gives. It lies on no day.
    CalendarTime() = default;
    CalendarTime(CalendarDay day, int hour, int minute, int second);
    static CalendarTime atDayStart(CalendarDay day) { return CalendarTime(day, 0, 0, 0); }

    // Reads "Y-M-D" or "Y-M-D H:M:S", each number with or without leading
    // zeros ("2009-11-5 9:3:0", "2009-11-05 09:03:00", "2009-11-5"), blanks
    // around the text ignored. Anything else, an impossible date (2009-2-30),
    // an impossible time of day (25:0:0) or a day outside the range gives an
    // invalid time.
    static CalendarTime parse(std::string_view text);

    // Local wall-clock time.
    static CalendarTime fromTimeT(std::time_t t);
    static CalendarTime now();

    bool valid() const { return m_valid; }
    CalendarDay day() const { return m_day; }
    int year() const { return yearOf(m_day); }
    int month() const { return monthOf(m_day); }
    int dayOfMonth() const { return dayOfMonthOf(m_day); }
    int hour() const { return m_seconds / 3600; }
    int minute() const { return m_seconds / 60 % 60; }
    int second() const { return m_seconds % 60; }
    int secondsOfDay() const { return m_seconds; }
    // Whole seconds since 1970-01-01 00:00 on the same naive clock.
    int64_t serial() const;

    // The same time of day on another day.
    CalendarTime onDay(CalendarDay day) const { return CalendarTime(day, hour(), minute(), second()); }

    // The stored forms. An invalid time gives "" for each.
    std::string unpaddedText() const;    // "%d-%d-%d %d:%d:%d"
    std::string dayStartText() const;    // "%d-%d-%d 00:00:00"
    std::string dateText() const;        // "%d-%d-%d"
    std::string paddedText() const;      // "%Y-%m-%d %H:%M:%S"
    std::string paddedDateText() const;  // "%Y-%m-%d"
    std::string paddedClockText() const; // "%H:%M:%S"
    std::string hourMinuteText() const;  // "%H:%M"

    // Invalid times order before every valid one.
    std::strong_ordering operator<=>(const CalendarTime& other) const;
    bool operator==(const CalendarTime& other) const = default;

private:
    CalendarDay m_day{};
    int m_seconds = 0;
    bool m_valid = false;
};

} // namespace morvia
