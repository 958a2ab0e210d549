#pragma once
// The month grid without its window: which days the 6 x 7 cells hold, which
// day and line are selected, the lines of every cell, navigation by month,
// date, week, keys, wheel and scroll bar, the mouse, and everything the
// painter needs (rectangles, fills, spans, texts) in the widget's client
// coordinates. The widget forwards its events here, acts on the returned
// GridFeedback and paints what the model describes.
//
// Reads the calendar document's entry list and never writes it. User-interface
// thread only. "Now" comes from the clock given at construction.

#include "core/calendar/CCalendarDoc.h"
#include "core/calendar/DayLines.h"
#include "core/calendar/GridPaint.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvia {

struct GridCell
{
    int row = 0;
    int column = 0;
    bool operator==(const GridCell&) const = default;
};

enum class GridKey { Enter, Delete, PageUp, PageDown, Up, Down, Left, Right };

enum class ScrollBarAction { LineUp, PageUp, Top, LineDown, PageDown, Bottom, ThumbTrack, Other };

// What the widget does after an event. Flags it does not know stay false.
struct GridFeedback
{
    bool consumed = false;   // keys: the key goes no further
    bool redraw = false;     // repaint the grid (and re-place the day lists)
    bool relisted = false;   // the cells' lines were rebuilt: refill the day lists
    bool dayChanged = false; // tell the view (it moves the small calendar)
    bool takeFocus = false;  // the grid takes the keyboard focus
    bool captureMouse = false;
    bool releaseMouse = false;
    bool listsToTop = false;        // the selected day's list scrolls back to its first line
    bool contextMenu = false;       // open the grid's context menu at the pointer
    std::optional<EntryKey> open;   // open this entry (WM_CALENDAR_EDIT)
    std::optional<EntryKey> remove; // delete this entry (WM_CALENDAR_DELETE)
};

// Names supplied by the GUI (from its locale), Sunday first / January first.
using WeekdayNames = std::array<std::string, 7>;
using MonthNames = std::array<std::string, 12>;
// The width in pixels of a text in the grid font.
using TextWidth = std::function<int(const std::string&)>;

// How one shown cell is painted, in painting order.
struct CellPaint
{
    GridCell cell;
    CalendarDay day{};
    bool valid = false; // the cell's date lies in the valid range
    bool today = false;
    bool selected = false;
    bool hasLines = false;
    Rect rect;               // the painting rectangle (the last column and row reach the client's edges)
    Rect inner;              // rect shrunk by one pixel on each side
    std::vector<Fill> fills; // shading, today rows, selection, invalid fill, yellow box
    std::string dayNumber;   // "%d"
    Rgb dayColour;
    bool dayBold = false;    // drawn a second time one pixel to the right
    Rect dayRect;            // right-aligned on its first text line
    bool monthLabel = false; // the first day of a month, and cell (0, 0)
    Rect monthRect;          // right-aligned on its first text line
    int monthWidthLimit = 0; // the full name is used when it is not wider
    Rgb monthColour;
    std::vector<Segment> moreMark; // the small down arrow in the bottom right corner
    Rgb moreColour;
};

class MonthGridModel
{
public:
    using Clock = std::function<CalendarTime()>;

    static constexpr int kHeaderHeight = 20;
    static constexpr int kScrollRange = 100;
    static constexpr int kScrollStart = 50;
    static constexpr int kFirstListId = 1234; // day list ids 1234..1275, row by row

    // Creation: four weeks of seven days from the Sunday on or before the
    // first of the current month, no day or line selected, months of the other
    // parity than the current one shaded, scroll position 50.
    explicit MonthGridModel(const CCalendarDoc& doc, Clock clock = &CalendarTime::now);

    // --- Settings (each refreshes) -----------------------------------------
    int weeks() const { return m_weeks; }
    int days() const { return m_days; }
    GridFeedback setWeeks(int weeks); // 1..6
    GridFeedback setDays(int days);   // 1..7; the first shown day stays
    bool statistics() const { return m_statistics; }
    GridFeedback toggleStatistics();
    // Rebuilds every line from the current first day (after the list changed)
    // and takes the focus.
    GridFeedback refresh();
    // Rebuilds the lines when the document changed since the last build.
    bool syncWithDocument();

    // --- Geometry -------------------------------------------------------------
    void setClientSize(int width, int height);
    int clientWidth() const { return m_width; }
    int clientHeight() const { return m_height; }
    int rowHeight() const;
    int columnWidth() const;
    Rect cellRect(GridCell cell) const;  // plain geometry
    Rect paintRect(GridCell cell) const; // last shown column/row reach the edges
    std::optional<GridCell> hitTest(int x, int y) const;
    // Where the cell's day list sits: (left + 3, top + 14), column width - 5
    // wide, min(row height - 12, 20 x lines) high. Cells outside the shown
    // rows and columns land beyond the shown ones.
    Rect listRect(GridCell cell) const;
    static int listId(GridCell cell) { return kFirstListId + cell.row * 7 + cell.column; }
    bool isShown(GridCell cell) const { return cell.row < m_weeks && cell.column < m_days; }

    // --- State ------------------------------------------------------------------
    CalendarDay firstDay() const { return m_first; }
    CalendarDay cellDay(GridCell cell) const;
    bool cellValid(GridCell cell) const { return isValidDay(cellDay(cell)); }
    // std::nullopt until a day is selected.
    std::optional<CalendarDay> selectedDay() const { return m_selected; }
    int selectedLine() const { return m_selectedLine; }
    // The selected line of the cell's list: the selected line on the selected
    // day's cell, -1 elsewhere.
    int listSelection(GridCell cell) const;
    const DayLineList& lines(GridCell cell) const;
    // Changes whenever the lines are rebuilt.
    uint64_t linesRevision() const { return m_linesRevision; }
    bool isShaded(CalendarDay day) const;
    bool isToday(CalendarDay day) const;
    int scrollPosition() const { return m_scroll; } // stored, not clamped
    int scrollBarValue() const;                     // within 0..kScrollRange

    // --- Navigation ---------------------------------------------------------------
    // The month of the day, from the Sunday on or before its first day.
    GridFeedback goToMonth(CalendarDay day);
    // Clears the line selection, then goes to the day and selects it (the
    // small month calendar's choice). An invalid day does nothing.
    GridFeedback goToDateAndSelect(CalendarDay day);
    // Brings the day into view (a shown cell stays where it is); with select
    // the day becomes the selected day. False for an invalid day.
    bool goToDate(CalendarDay day, bool select);
    // Moves the first shown day by 7 x weeks days (negative: back). False,
    // moving nothing, when the new first day would be invalid.
    bool scrollWeeks(int weeks);
    GridFeedback scrollBar(ScrollBarAction action, int thumbPosition = 0);
    // One week per wheel message: towards the user forward, away back.
    GridFeedback wheel(bool towardsUser);

    // --- Mouse on the grid (client coordinates) -------------------------------
    GridFeedback leftPress(int x, int y);
    GridFeedback mouseMove(int x, int y);
    GridFeedback leftRelease(int x, int y);
    GridFeedback rightRelease(int x, int y); // ends with contextMenu
    // The day summary notice for a double-click, when there is one.
    std::optional<std::string> doubleClick(int x, int y) const;

    // --- Mouse on a day list (line = index under the pointer or -1) ----------
    GridFeedback listPress(GridCell cell, int line);
    GridFeedback listDoubleClick(GridCell cell, int line);

    // --- Keys (for the grid and its lists alike) -----------------------------
    GridFeedback key(GridKey key);

    // --- Painting ------------------------------------------------------------------
    // The header band: 20 one-pixel rows, b(0) at the bottom.
    std::vector<Fill> headerBand() const;
    // The weekday of each shown column's first-row date; the short names for
    // all when any full name is wider than the column.
    std::vector<std::string> weekdayLabels(const WeekdayNames& full, const WeekdayNames& shortNames,
                                           const TextWidth& width) const;
    Rect weekdayRect(int column) const; // centred on its first text line
    CellPaint cellPaint(GridCell cell) const;
    // The month name for a cell whose CellPaint has monthLabel: the full name,
    // or the short one when the full one is wider than monthWidthLimit.
    std::string monthLabel(GridCell cell, const MonthNames& full, const MonthNames& shortNames,
                           const TextWidth& width) const;
    std::vector<Segment> gridLines() const;
    static constexpr Rgb kGridLineColour{125, 174, 255};
    // Every shown cell, row by row.
    std::vector<GridCell> shownCells() const;

private:
    void refill(CalendarDay first);                             // Algorithm "refill": lines of every shown cell
    std::optional<GridCell> shownCellOf(CalendarDay day) const; // shown row and column
    GridCell keyboardCell() const;                              // shown row, any column; (0, 0) when none
    bool selectedDayHasList() const;
    int selectedListSize() const;
    void clearLineSelection(GridFeedback& f);
    void selectFirstLine(GridFeedback& f);
    void selectDay(CalendarDay day, GridFeedback& f); // press and drag on a cell
    GridFeedback arrow(GridKey key);
    GridFeedback pageKey(int months);
    static CalendarDay weekStart(CalendarDay day);

    const CCalendarDoc& m_doc;
    Clock m_clock;
    int m_weeks = 4;
    int m_days = 7;
    int m_width = 0;
    int m_height = 0;
    CalendarDay m_first{};
    std::optional<CalendarDay> m_selected;
    int m_selectedLine = -1;
    bool m_shadeOdd = false;
    bool m_dragging = false;
    bool m_statistics = false;
    int m_scroll = kScrollStart;
    std::array<DayLineList, kGridCells> m_lines;
    uint64_t m_linesRevision = 0;
    uint64_t m_docRevision = 0;
};

} // namespace morvia
