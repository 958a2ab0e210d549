#pragma once
// The lines of a day in the month grid, built from the entry list, how one
// line is drawn, and the summary a double-click on a day shows.

#include "core/calendar/CalendarEntry.h"
#include "core/calendar/DayIndex.h"
#include "core/calendar/GridPaint.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

// Header values; a value of 0 or more is an entry's position in the list.
constexpr int kIncomeHeader = -1;  // "收入"
constexpr int kExpenseHeader = -2; // "支出", "最近阅读"
constexpr int kTaskHeader = -3;    // "日程/任务", "当天创建"
constexpr int kDueHeader = -4;     // "到期的任务", "日记/记事"

enum class LineTrailing : uint8_t {
    None,
    AppointmentIcon, // icon 228 at the right end
    Percent,         // the completion as "%d%%", right-aligned
};

struct DayLine
{
    std::string text;
    int value = 0;    // header value (-1..-4) or the entry's position when built
    EntryKey key;     // entry lines: the entry's identity (use it for requests)
    int priority = 0; // entry lines: the entry's list priority
    LineTrailing trailing = LineTrailing::None;
    std::string trailingText; // "%d%%" for LineTrailing::Percent
    bool isHeader() const { return value < 0; }
};

using DayLineList = std::vector<DayLine>;
constexpr int kGridCells = 42; // 6 rows x 7 columns, row-major

// Fills the lines of every cell from `first` (cell i is first + i days):
// cells of shown rows (< weeks) and shown columns (< days) get their groups;
// every other cell is emptied. Inside a group the lines follow their time of
// day, ties in list order. `index` is the entries' day index
// (CCalendarDoc::dayIndex()).
void buildDayLines(const std::vector<CalendarEntry>& entries, const DayIndex& index, CalendarDay first, int weeks,
                   int days, bool statistics, std::array<DayLineList, kGridCells>& cells);
// The lines of one day.
DayLineList dayLines(const std::vector<CalendarEntry>& entries, CalendarDay day, bool statistics);

// "+50", "-50": the amount with the sign of its kind; a negative stored
// amount turns the sign over instead of printing "+-50".
std::string signedAmount(int64_t amount, bool income);

// The notice text for a double-click on the day, or std::nullopt when no entry
// but document entries starts or is due that day (a day with only diary notes
// gives an empty text). Titles are escaped: the notice is HTML.
std::optional<std::string> daySummary(const std::vector<CalendarEntry>& entries, CalendarDay day);

// --- Drawing one line ---------------------------------------------------------

constexpr int kDayLineHeight = 20;

enum class LineIcon : uint8_t {
    None,
    IncomeHeader = 1, // icon 101
    OtherHeader,      // icon 226
    Appointment,      // icon 228
};

struct DayLinePaint
{
    std::optional<Rgb> fill; // the selected entry line's background (whole line)
    // Header lines: the shaded box, one-pixel rows from the bottom up, and
    // its outline with cut corners (a closed polygon).
    std::vector<Fill> boxRows;
    std::vector<Point> outline;
    Rgb outlineColour;
    LineIcon icon = LineIcon::None;
    Rect iconRect; // 16 x 16
    Rect textRect;
    TextAlign textAlign = TextAlign::Left;
    Rgb textColour;
    // Entry lines of appointments and tasks: the completion text.
    std::string trailingText;
    Rect trailingRect;
    Rgb trailingColour;
};

// `line` is the line's rectangle in its list. Headers never show a selection.
DayLinePaint paintDayLine(const DayLine& line, Rect lineRect, bool selected);

} // namespace morvia
