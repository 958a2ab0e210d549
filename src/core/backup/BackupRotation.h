#pragma once
// The names of a cabinet's backup copies and which copies rotation keeps.
//
// A copy is named after the local day it was made: "YYYY-MM-DD.fly" is the
// day's copy (the day's next copy replaces it), "YYYY-MM-DD-HHMMSS.fly" (and
// "YYYY-MM-DD-HHMMSS-N.fly" when that name was taken) is one that is never
// replaced, made before a restore. Any other name in the folder is not a copy.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

struct BackupName
{
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    // Seconds after midnight, for the copies named with their time.
    std::optional<int> secondOfDay;
    int sequence = 0; // the N of "-N", 0 without one

    // Days since 1970-01-01 (proleptic Gregorian), negative before.
    int64_t dayNumber() const;
    // "YYYY-MM-DD".
    std::string dateText() const;
};

// Nothing for a name that is not a copy's (a real date is required).
std::optional<BackupName> parseBackupName(std::string_view fileName);
// "YYYY-MM-DD.fly" for the local day of t.
std::string dailyBackupName(std::time_t t);
// "YYYY-MM-DD-HHMMSS.fly" for the local time t; "...-N.fly" for sequence N > 0.
std::string timedBackupName(std::time_t t, int sequence);

struct DatedCopy
{
    BackupName name;
    // When the copy was made, used to order copies of the same day.
    std::time_t time = 0;
};

// How many days, weeks and months rotation keeps.
constexpr int kKeptDays = 7;
constexpr int kKeptWeeks = 4;
constexpr int kKeptMonths = 6;

// The positions in `copies` of those rotation removes. Kept are every copy of
// the kKeptDays most recent days that have copies, and the newest copy of each
// of the kKeptWeeks most recent weeks (Monday to Sunday) and of the
// kKeptMonths most recent months that have copies.
std::vector<size_t> copiesToRemove(const std::vector<DatedCopy>& copies);

// Newest first: by day, then by time, then by sequence.
bool newerCopy(const DatedCopy& a, const DatedCopy& b);

} // namespace morvia
