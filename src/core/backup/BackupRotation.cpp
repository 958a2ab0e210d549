/*
 * Parses backup file names into their date, time and sequence, builds the names that parsing
 * accepts from a local time, and chooses which copies rotation drops. Dates become continuous day
 * numbers, so copies can be ordered and grouped into days, Monday-based weeks and months.
 * newerCopy orders copies newest first, with day, then time, then sequence deciding.
 * copiesToRemove sorts positions with newerCopy and walks them once, newest first. Each walk fills
 * sets of kept days, weeks and months. It returns the positions it never marked, in input order.
 */
#include "core/backup/BackupRotation.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>

namespace morvia {
namespace {

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexing with m - 1 needs m in 1..12; parseBackupName checks the month before it asks for
    // the day count.
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<int> digitsAt(std::string_view s, size_t pos, size_t count)
{
    if (pos + count > s.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // Rounds toward negative infinity for positive b: floorDiv(-1, 7) gives -((1 + 6) / 7) = -1,
    // where plain division gives 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// 1970-01-05 was a Monday: weeks run Monday to Sunday.
int64_t weekNumber(const BackupName& n)
{
    // Day 4 is that Monday, so days 4..10 form week 0; 1970-01-01 (day 0) gives floorDiv(-4, 7) =
    // -1.
    return floorDiv(n.dayNumber() - 4, 7);
}

int64_t monthNumber(const BackupName& n)
{
    // Counts months across years, so they stay adjacent: 2024-12 gives 24299 and 2025-01 gives
    // 24300.
    return int64_t{n.year} * 12 + (n.month - 1);
}

std::tm localTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

int64_t BackupName::dayNumber() const
{
    // Days from civil, after H. Hinnant's "chrono-Compatible Low-Level Date Algorithms".
    const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
    // The year counts from March, so a leap day ends its year. Trace for 1970-01-01: y = 1969, era
    // = 4, yoe = 369, mp = 10, doy = 306, doe = 135080, then 584388 + 135080 - 719468 = 0.
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string BackupName::dateText() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::optional<BackupName> parseBackupName(std::string_view fileName)
{
    constexpr std::string_view kExtension = ".fly";
    // At least "YYYY-MM-DD" plus the extension, so stem[4] and stem[7] below are in range.
    if (fileName.size() < 10 + kExtension.size() || !fileName.ends_with(kExtension))
        return std::nullopt;
    const std::string_view stem = fileName.substr(0, fileName.size() - kExtension.size());
    const auto year = digitsAt(stem, 0, 4);
    const auto month = digitsAt(stem, 5, 2);
    const auto day = digitsAt(stem, 8, 2);
    // The day is checked against its month's real length, so 2023-02-29 is rejected and 2024-02-29
    // accepted.
    if (!year || !month || !day || stem[4] != '-' || stem[7] != '-' || *month < 1 || *month > 12 || *day < 1
        || *day > daysInMonth(*year, *month))
        return std::nullopt;
    BackupName name;
    name.year = *year;
    name.month = *month;
    name.day = *day;
    if (stem.size() == 10)
        return name;
    // digitsAt fails on a stem too short for "-HHMMSS"; a second of 60 is allowed for a leap
    // second.
    const auto hour = digitsAt(stem, 11, 2);
    const auto minute = digitsAt(stem, 13, 2);
    const auto second = digitsAt(stem, 15, 2);
    if (stem[10] != '-' || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    name.secondOfDay = *hour * 3600 + *minute * 60 + *second;
    if (stem.size() == 17)
        return name;
    const std::string_view sequence = stem.substr(17);
    // "-" and then 1 to 6 digits without a leading zero, so each sequence has one spelling and
    // fits an int; "-0" is rejected.
    if (sequence.size() < 2 || sequence.size() > 7 || sequence[0] != '-' || sequence[1] == '0')
        return std::nullopt;
    const auto n = digitsAt(sequence, 1, sequence.size() - 1);
    if (!n)
        return std::nullopt;
    name.sequence = *n;
    return name;
}

std::string dailyBackupName(std::time_t t)
{
    const std::tm tm = localTime(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d.fly", &tm);
    return buf;
}

std::string timedBackupName(std::time_t t, int sequence)
{
    const std::tm tm = localTime(t);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &tm);
    std::string name = buf;
    // Sequence 0 adds no suffix, matching parseBackupName's refusal of "-0".
    if (sequence > 0)
        name += "-" + std::to_string(sequence);
    return name + ".fly";
}

bool newerCopy(const DatedCopy& a, const DatedCopy& b)
{
    const int64_t dayA = a.name.dayNumber();
    const int64_t dayB = b.name.dayNumber();
    if (dayA != dayB)
        return dayA > dayB;
    if (a.time != b.time)
        return a.time > b.time;
    // Copies equal in all three compare equal, and the stable sorts then keep their input order.
    return a.name.sequence > b.name.sequence;
}

std::vector<size_t> copiesToRemove(const std::vector<DatedCopy>& copies)
{
    std::vector<size_t> order(copies.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Positions are sorted rather than copies, so the result indexes the caller's vector.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return newerCopy(copies[a], copies[b]); });

    std::vector<bool> keep(copies.size(), false);
    std::set<int64_t> days, weeks, months;
    for (size_t i : order) {
        const BackupName& n = copies[i].name;
        // Every copy of a kept day; the first (newest) copy of a new week or month.
        if (days.count(n.dayNumber()) || days.size() < kKeptDays) {
            days.insert(n.dayNumber());
            keep[i] = true;
        }
        // insert only runs while there is room, and .second is true only for the first copy of a
        // week, which is its newest.
        if (weeks.size() < kKeptWeeks && weeks.insert(weekNumber(n)).second)
            keep[i] = true;
        if (months.size() < kKeptMonths && months.insert(monthNumber(n)).second)
            keep[i] = true;
    }
    std::vector<size_t> removed;
    for (size_t i = 0; i < copies.size(); ++i)
        if (!keep[i])
            removed.push_back(i);
    return removed;
}

} // namespace morvia
