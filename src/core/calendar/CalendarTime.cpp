/*
 * Builds and reads civil days and times. Days come from checked year-month-day values through
 * makeDay. A CalendarTime holds a day plus seconds since midnight, and is marked valid only when
 * both are in range. parse and fromTimeT both pass through makeDay and the checked constructor.
 * Text comes back out through snprintf-based formatters that give an empty string for an invalid
 * time.
 */
#include "core/calendar/CalendarTime.h"

#include <cstdio>

namespace morvia {
namespace chr = std::chrono;

bool makeDay(int year, int month, int dayOfMonth, CalendarDay& out)
{
    // The plain range checks come first, so a negative month or day is never cast to a large
    // unsigned value for chrono.
    if (year < 1 || year > 99999 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31)
        return false;
    const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                  chr::day{static_cast<unsigned>(dayOfMonth)}};
    // ok() rejects a day past the month's end, such as 2009-2-30 or 2009-2-29; isValidDay then
    // keeps only 100-01-01 .. 9999-12-31.
    if (!ymd.ok())
        return false;
    const CalendarDay day{ymd};
    if (!isValidDay(day))
        return false;
    out = day;
    return true;
}

int yearOf(CalendarDay day)
{
    return static_cast<int>(chr::year_month_day{day}.year());
}
int monthOf(CalendarDay day)
{
    return static_cast<int>(static_cast<unsigned>(chr::year_month_day{day}.month()));
}
int dayOfMonthOf(CalendarDay day)
{
    return static_cast<int>(static_cast<unsigned>(chr::year_month_day{day}.day()));
}
int weekdayOf(CalendarDay day)
{
    return static_cast<int>(chr::weekday{day}.c_encoding());
}

CalendarDay addMonths(CalendarDay day, int months)
{
    const chr::year_month_day ymd{day};
    // Month arithmetic on year_month carries into the year: December 2009 plus one month is
    // January 2010, and a negative count goes back.
    const chr::year_month target = chr::year_month{ymd.year(), ymd.month()} + chr::months{months};
    const chr::day last = chr::year_month_day_last{target.year(), chr::month_day_last{target.month()}}.day();
    // The day of month is lowered to the target month's last day: 2009-01-31 plus one month gives
    // 2009-02-28, and 2008-01-31 gives 2008-02-29.
    return CalendarDay{chr::year_month_day{target.year(), target.month(), ymd.day() > last ? last : ymd.day()}};
}

CalendarTime::CalendarTime(CalendarDay day, int hour, int minute, int second)
{
    // Any out-of-range value leaves the default members, so the result is invalid rather than a
    // partly set time.
    if (!isValidDay(day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return;
    m_day = day;
    // Seconds since midnight, 0..86399: 09:03:00 is 9*3600 + 3*60 = 32580.
    m_seconds = hour * 3600 + minute * 60 + second;
    m_valid = true;
}

namespace {

// Reads 1..maxDigits decimal digits at text[pos].
bool readNumber(std::string_view text, size_t& pos, size_t maxDigits, int& value)
{
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < maxDigits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // A digit right after maxDigits fails the read, so "20091-1-1" is rejected instead of being
    // read as year 2009.
    return pos > start && (pos >= text.size() || text[pos] < '0' || text[pos] > '9');
}

bool expect(std::string_view text, size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

CalendarTime CalendarTime::parse(std::string_view text)
{
    // Spaces and tabs are dropped at both ends first, so the end-of-text checks below see the last
    // real character.
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    size_t pos = 0;
    int y = 0, mo = 0, d = 0;
    if (!readNumber(text, pos, 4, y) || !expect(text, pos, '-') || !readNumber(text, pos, 2, mo)
        || !expect(text, pos, '-') || !readNumber(text, pos, 2, d))
        return {};
    CalendarDay day;
    if (!makeDay(y, mo, d, day))
        return {};
    if (pos == text.size())
        return atDayStart(day);
    // The clock must follow at least one blank, and several are allowed: "2009-11-5T9:3:0" fails,
    // while "2009-11-5  9:3:0" reads.
    if (!isBlank(text[pos]))
        return {};
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    int h = 0, mi = 0, s = 0;
    // All three clock fields are required, and nothing may follow them, so "2009-11-5 9:3" is
    // invalid. Hour 25 passes this check and is then rejected by the constructor.
    if (!readNumber(text, pos, 2, h) || !expect(text, pos, ':') || !readNumber(text, pos, 2, mi)
        || !expect(text, pos, ':') || !readNumber(text, pos, 2, s) || pos != text.size())
        return {};
    return CalendarTime(day, h, mi, s);
}

CalendarTime CalendarTime::fromTimeT(std::time_t t)
{
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, which the next call corrects.
    localtime_r(&t, &tm);
    CalendarDay day;
    if (!makeDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, day))
        return {};
    // A leap second reads as the last second of its minute.
    return CalendarTime(day, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

CalendarTime CalendarTime::now()
{
    return fromTimeT(std::time(nullptr));
}

int64_t CalendarTime::serial() const
{
    // Days times 86400 plus the seconds of the day: 1970-01-02 00:00:01 gives 86401. Days before
    // 1970 give negative serials.
    return static_cast<int64_t>(m_day.time_since_epoch().count()) * 86400 + m_seconds;
}

namespace {

std::string format(const char* form, int a, int b, int c)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, form, a, b, c);
    return buf;
}

} // namespace

std::string CalendarTime::unpaddedText() const
{
    if (!m_valid)
        return {};
    // No field is padded: 2009-11-05 09:03:00 becomes "2009-11-5 9:3:0".
    return format("%d-%d-%d", year(), month(), dayOfMonth()) + format(" %d:%d:%d", hour(), minute(), second());
}

std::string CalendarTime::dayStartText() const
{
    return m_valid ? dateText() + " 00:00:00" : std::string();
}

std::string CalendarTime::dateText() const
{
    return m_valid ? format("%d-%d-%d", year(), month(), dayOfMonth()) : std::string();
}

std::string CalendarTime::paddedDateText() const
{
    return m_valid ? format("%04d-%02d-%02d", year(), month(), dayOfMonth()) : std::string();
}

std::string CalendarTime::paddedClockText() const
{
    return m_valid ? format("%02d:%02d:%02d", hour(), minute(), second()) : std::string();
}

std::string CalendarTime::paddedText() const
{
    return m_valid ? paddedDateText() + " " + paddedClockText() : std::string();
}

std::string CalendarTime::hourMinuteText() const
{
    if (!m_valid)
        return {};
    // Built by hand: the grid makes one for every line it shows.
    const int h = hour(), m = minute();
    // For a valid time the hour is 0..23 and the minute 0..59, so two digits each suffice: 9:05
    // gives "09:05".
    const char text[5] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                          static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
    return std::string(text, 5);
}

std::strong_ordering CalendarTime::operator<=>(const CalendarTime& other) const
{
    // A valid time sorts after an invalid one, two invalid times compare equal, and valid times
    // compare by day, then by second.
    if (m_valid != other.m_valid)
        return m_valid ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!m_valid)
        return std::strong_ordering::equal;
    if (auto c = m_day <=> other.m_day; c != 0)
        return c;
    return m_seconds <=> other.m_seconds;
}

} // namespace morvia
