/*
 * Implements the month grid's model: it keeps the first shown day, the selected day and line, the
 * scroll position and the built lines of all 42 cells, and turns each widget event into state
 * changes plus a GridFeedback telling the widget what to redo. Every path that changes the first
 * shown day goes through refill, which rebuilds the lines from the document and bumps
 * m_linesRevision. Callers compare that revision before and after navigation to decide whether the
 * day lists must be refilled. Geometry and painting methods only read this state and describe, in
 * client coordinates, what the widget draws.
 */
#include "core/calendar/MonthGridModel.h"

#include <algorithm>
#include <limits>

namespace morvia {

namespace {

// Fill colours used only by cellPaint; the blue text and grid-line colours are set elsewhere.
constexpr Rgb kShadeColour{235, 235, 235};
constexpr Rgb kInvalidColour{255, 225, 225};
constexpr Rgb kYellowBox{255, 255, 100};
constexpr Rgb kMonthColour{0, 0, 255};
constexpr Rgb kMoreColour{170, 170, 170};

// Starting point for feedbacks that always repaint.
GridFeedback redrawn()
{
    GridFeedback f;
    f.redraw = true;
    return f;
}

} // namespace

MonthGridModel::MonthGridModel(const CCalendarDoc& doc, Clock clock)
    : m_doc(doc)
    , m_clock(std::move(clock))
{
    // If the clock gives an invalid time, m_shadeOdd stays false and the grid opens on
    // kFirstCalendarDay.
    const CalendarTime now = m_clock();
    // The month of creation is never shaded: the other parity is.
    m_shadeOdd = now.valid() && now.month() % 2 == 0;
    goToMonth(now.valid() ? now.day() : kFirstCalendarDay);
    m_scroll = kScrollStart;
}

CalendarDay MonthGridModel::weekStart(CalendarDay day)
{
    return day - std::chrono::days{weekdayOf(day)};
}

// --- Settings -------------------------------------------------------------------

GridFeedback MonthGridModel::setWeeks(int weeks)
{
    m_weeks = std::clamp(weeks, 1, 6);
    return refresh();
}

GridFeedback MonthGridModel::setDays(int days)
{
    m_days = std::clamp(days, 1, 7);
    return refresh();
}

GridFeedback MonthGridModel::toggleStatistics()
{
    m_statistics = !m_statistics;
    return refresh();
}

// Used after any setting changes, so the new week and day counts or the statistics mode apply at
// once from the same first day.
GridFeedback MonthGridModel::refresh()
{
    refill(m_first);
    GridFeedback f = redrawn();
    f.relisted = true;
    f.takeFocus = true;
    return f;
}

bool MonthGridModel::syncWithDocument()
{
    // Comparing against the revision stored by refill avoids rebuilding when the document has not
    // changed.
    if (m_doc.revision() == m_docRevision)
        return false;
    refill(m_first);
    return true;
}

// The order matters: m_first and m_lines must be current before selectedListSize is asked. A line
// index past the end of the new list is then dropped, so Enter and Delete never read a stale line.
void MonthGridModel::refill(CalendarDay first)
{
    m_first = first;
    buildDayLines(m_doc.entries(), m_doc.dayIndex(), m_first, m_weeks, m_days, m_statistics, m_lines);
    ++m_linesRevision;
    m_docRevision = m_doc.revision();
    if (m_selectedLine >= selectedListSize())
        m_selectedLine = -1;
}

// --- Geometry -------------------------------------------------------------------

void MonthGridModel::setClientSize(int width, int height)
{
    m_width = std::max(0, width);
    m_height = std::max(0, height);
}

// The header band is taken off before dividing, e.g. height 500 with 4 weeks gives (500 - 20) / 4
// = 120; a window lower than the header gives 0.
int MonthGridModel::rowHeight() const
{
    return std::max(0, (m_height - kHeaderHeight) / m_weeks);
}
// m_days is clamped to 1..7 by setDays, so the division is never by zero; e.g. width 703 over 7
// days gives 100.
int MonthGridModel::columnWidth() const
{
    return m_width / m_days;
}

Rect MonthGridModel::cellRect(GridCell cell) const
{
    const int w = columnWidth(), h = rowHeight();
    const int left = cell.column * w, top = kHeaderHeight + cell.row * h;
    return {left, top, left + w, top + h};
}

Rect MonthGridModel::paintRect(GridCell cell) const
{
    // Integer division leaves a remainder, e.g. 3 pixels at width 703; the last column and row
    // absorb it so the grid fills the client area.
    Rect r = cellRect(cell);
    if (cell.column == m_days - 1)
        r.right = std::max(r.right, m_width);
    if (cell.row == m_weeks - 1)
        r.bottom = std::max(r.bottom, m_height);
    return r;
}

std::optional<GridCell> MonthGridModel::hitTest(int x, int y) const
{
    const int w = columnWidth(), h = rowHeight();
    // y equal to kHeaderHeight is the header's bottom line and does not count as a cell.
    if (y <= kHeaderHeight || w == 0 || h == 0)
        return std::nullopt;
    // Truncation towards zero: a captured pointer just left of the grid still
    // counts as column 0.
    const int row = (y - kHeaderHeight) / h, column = x / w;
    if (row < 0 || column < 0 || row >= m_weeks || column >= m_days)
        return std::nullopt;
    return GridCell{row, column};
}

Rect MonthGridModel::listRect(GridCell cell) const
{
    const Rect r = cellRect(cell);
    // Example: row height 120 and three lines give min(108, 60) = 60 pixels, so the list is never
    // taller than its cell minus the top strip holding the day number.
    const int width = std::max(0, columnWidth() - 5);
    const int lineCount = static_cast<int>(lines(cell).size());
    const int height = std::max(0, std::min(rowHeight() - 12, kDayLineHeight * lineCount));
    return {r.left + 3, r.top + 14, r.left + 3 + width, r.top + 14 + height};
}

// --- State ---------------------------------------------------------------------------

CalendarDay MonthGridModel::cellDay(GridCell cell) const
{
    // Rows always step by 7 days even when fewer columns are shown, so with five days each row
    // still starts a week after the one above.
    return m_first + std::chrono::days{cell.row * 7 + cell.column};
}

const DayLineList& MonthGridModel::lines(GridCell cell) const
{
    // Out-of-range cells get a shared empty list instead of an out-of-bounds read.
    static const DayLineList none;
    if (cell.row < 0 || cell.row >= 6 || cell.column < 0 || cell.column >= 7)
        return none;
    return m_lines[static_cast<size_t>(cell.row * 7 + cell.column)];
}

int MonthGridModel::listSelection(GridCell cell) const
{
    if (!m_selected || !isShown(cell) || cellDay(cell) != *m_selected)
        return -1;
    return m_selectedLine;
}

bool MonthGridModel::isShaded(CalendarDay day) const
{
    // Months whose parity matches m_shadeOdd are shaded; with m_shadeOdd true, January, March and
    // so on are.
    return (monthOf(day) % 2 == 1) == m_shadeOdd;
}

bool MonthGridModel::isToday(CalendarDay day) const
{
    const CalendarTime now = m_clock();
    return now.valid() && now.day() == day;
}

int MonthGridModel::scrollBarValue() const
{
    return std::clamp(m_scroll, 0, kScrollRange);
}

std::optional<GridCell> MonthGridModel::shownCellOf(CalendarDay day) const
{
    // With five shown days, offset 12 is row 1, column 5, which is hidden, so the day has no shown
    // cell.
    const auto offset = (day - m_first).count();
    if (offset < 0 || offset >= m_weeks * 7 || offset % 7 >= m_days)
        return std::nullopt;
    return GridCell{static_cast<int>(offset / 7), static_cast<int>(offset % 7)};
}

GridCell MonthGridModel::keyboardCell() const
{
    // Only the row is checked, so the column may lie beyond m_days; arrow handles that case for
    // Left.
    if (m_selected) {
        const auto offset = (*m_selected - m_first).count();
        if (offset >= 0 && offset < m_weeks * 7)
            return {static_cast<int>(offset / 7), static_cast<int>(offset % 7)};
    }
    return {0, 0};
}

bool MonthGridModel::selectedDayHasList() const
{
    return m_selected && shownCellOf(*m_selected);
}

int MonthGridModel::selectedListSize() const
{
    if (!m_selected)
        return 0;
    const auto cell = shownCellOf(*m_selected);
    return cell ? static_cast<int>(lines(*cell).size()) : 0;
}

void MonthGridModel::clearLineSelection(GridFeedback& f)
{
    if (m_selectedLine < 0)
        return;
    m_selectedLine = -1;
    f.listsToTop = true;
    f.redraw = true;
}

void MonthGridModel::selectFirstLine(GridFeedback& f)
{
    if (selectedListSize() > 0) {
        m_selectedLine = 0;
        f.redraw = true;
    }
}

// --- Navigation ------------------------------------------------------------------------

GridFeedback MonthGridModel::goToMonth(CalendarDay day)
{
    const std::chrono::year_month_day ymd{day};
    // The first shown day is the week start on or before the month's first, so day 1 sits in row
    // 0.
    refill(weekStart(CalendarDay{ymd.year() / ymd.month() / 1}));
    GridFeedback f = redrawn();
    f.relisted = true;
    return f;
}

bool MonthGridModel::goToDate(CalendarDay day, bool select)
{
    if (!isValidDay(day))
        return false;
    if (select) {
        m_selected = day;
        const CalendarTime now = m_clock();
        if (now.valid()) {
            // Whole days from now to the day's midnight, truncated towards zero.
            const int64_t wholeDays = (CalendarTime::atDayStart(day).serial() - now.serial()) / 86400;
            m_scroll = kScrollStart + static_cast<int>(wholeDays / 7);
        }
    }
    if (shownCellOf(day))
        return true;
    // With seven columns the day's week becomes row 0; with fewer, the day itself becomes the
    // first shown day, because its weekday's column might be hidden.
    refill(m_days == 7 ? weekStart(day) : day);
    return true;
}

GridFeedback MonthGridModel::goToDateAndSelect(CalendarDay day)
{
    GridFeedback f;
    if (!isValidDay(day))
        return f;
    clearLineSelection(f);
    // relisted is true only if goToDate actually rebuilt the lines.
    const uint64_t before = m_linesRevision;
    goToDate(day, true);
    f.redraw = true;
    f.relisted = m_linesRevision != before;
    return f;
}

bool MonthGridModel::scrollWeeks(int weeks)
{
    if (weeks == 0)
        return true;
    // The product is taken in 64 bits so a large week count cannot overflow int before the
    // validity check.
    const CalendarDay first = m_first + std::chrono::days{7 * static_cast<int64_t>(weeks)};
    if (!isValidDay(first))
        return false;
    m_scroll += weeks;
    refill(first);
    return true;
}

GridFeedback MonthGridModel::scrollBar(ScrollBarAction action, int thumbPosition)
{
    GridFeedback f;
    int weeks = 0;
    switch (action) {
    case ScrollBarAction::LineUp:
    case ScrollBarAction::PageUp:
    case ScrollBarAction::Top:
        weeks = -1;
        break;
    case ScrollBarAction::LineDown:
    case ScrollBarAction::PageDown:
    case ScrollBarAction::Bottom:
        weeks = 1;
        break;
    case ScrollBarAction::ThumbTrack:
        // The thumb position is compared with the unclamped m_scroll; e.g. thumb 55 at scroll 50
        // moves 5 weeks forward. Page and end actions move a single week, like the line actions.
        weeks = thumbPosition - m_scroll;
        break;
    case ScrollBarAction::Other:
        break;
    }
    if (weeks != 0 && scrollWeeks(weeks))
        f.redraw = f.relisted = true;
    f.takeFocus = true;
    return f;
}

GridFeedback MonthGridModel::wheel(bool towardsUser)
{
    GridFeedback f;
    if (scrollWeeks(towardsUser ? 1 : -1))
        f.redraw = f.relisted = true;
    return f;
}

// --- Mouse on the grid ------------------------------------------------------------------

void MonthGridModel::selectDay(CalendarDay day, GridFeedback& f)
{
    // Clearing first means listsToTop is raised only when a line was selected on the previous day;
    // the new day then gets its first line if it has any.
    clearLineSelection(f);
    m_selected = day;
    f.redraw = true;
    f.dayChanged = true;
    selectFirstLine(f);
}

GridFeedback MonthGridModel::leftPress(int x, int y)
{
    GridFeedback f;
    const auto hit = hitTest(x, y);
    // A press on an invalid date does nothing, not even take the focus; a press above the grid
    // still takes it.
    if (hit && !cellValid(*hit))
        return f;
    f.takeFocus = true;
    // Pressing the already selected day neither starts a drag nor reselects its first line.
    if (hit && cellDay(*hit) != m_selected) {
        m_dragging = true;
        f.captureMouse = true;
        selectDay(cellDay(*hit), f);
    }
    return f;
}

GridFeedback MonthGridModel::mouseMove(int x, int y)
{
    GridFeedback f;
    if (!m_dragging)
        return f;
    const auto hit = hitTest(x, y);
    if (hit && cellValid(*hit) && cellDay(*hit) != m_selected)
        selectDay(cellDay(*hit), f);
    return f;
}

GridFeedback MonthGridModel::leftRelease(int x, int y)
{
    GridFeedback f;
    if (!m_dragging)
        return f;
    m_dragging = false;
    const auto hit = hitTest(x, y);
    // Sets the day directly: unlike press and move, release selects no line and raises no
    // dayChanged.
    if (hit && cellValid(*hit))
        m_selected = cellDay(*hit);
    f.releaseMouse = true;
    f.redraw = true;
    return f;
}

GridFeedback MonthGridModel::rightRelease(int x, int y)
{
    // Ends any left-button drag first, so a right click during a drag also releases the capture.
    GridFeedback f = leftRelease(x, y);
    const auto hit = hitTest(x, y);
    if (hit && cellValid(*hit) && cellDay(*hit) != m_selected) {
        // A line chosen on another day must not stay selected for Delete.
        m_selected = cellDay(*hit);
        m_selectedLine = -1;
        f.listsToTop = true;
        f.redraw = true;
    }
    f.contextMenu = true;
    return f;
}

std::optional<std::string> MonthGridModel::doubleClick(int x, int y) const
{
    const auto hit = hitTest(x, y);
    if (!hit || !cellValid(*hit))
        return std::nullopt;
    return daySummary(m_doc.entries(), cellDay(*hit));
}

// --- Mouse on a day list -------------------------------------------------------------------

GridFeedback MonthGridModel::listPress(GridCell cell, int line)
{
    GridFeedback f;
    if (!isShown(cell) || !cellValid(cell))
        return f;
    // A line index outside the list, such as -1 for blank space, selects the day with no line.
    const int count = static_cast<int>(lines(cell).size());
    m_selected = cellDay(cell);
    m_selectedLine = line >= 0 && line < count ? line : -1;
    f.redraw = true;
    f.dayChanged = true;
    return f;
}

GridFeedback MonthGridModel::listDoubleClick(GridCell cell, int line)
{
    GridFeedback f = listPress(cell, line);
    // dayChanged is set only when listPress accepted the cell, so this also guards against a cell
    // that was not shown or not valid.
    if (f.dayChanged && m_selectedLine >= 0) {
        const DayLine& chosen = lines(cell)[static_cast<size_t>(m_selectedLine)];
        if (!chosen.isHeader())
            f.open = chosen.key;
    }
    return f;
}

// --- Keys -------------------------------------------------------------------------------------

GridFeedback MonthGridModel::key(GridKey key)
{
    switch (key) {
    case GridKey::Enter:
    case GridKey::Delete: {
        GridFeedback f;
        if (m_selectedLine < 0 || !selectedDayHasList())
            return f;
        // shownCellOf cannot be empty here, because selectedDayHasList checked it just before.
        const DayLineList& list = lines(*shownCellOf(*m_selected));
        if (m_selectedLine >= static_cast<int>(list.size()))
            return f;
        const DayLine& line = list[static_cast<size_t>(m_selectedLine)];
        f.redraw = key == GridKey::Enter;
        // Header lines carry no entry, so Enter only repaints and Delete does nothing for them.
        if (!line.isHeader())
            (key == GridKey::Enter ? f.open : f.remove) = line.key;
        return f;
    }
    case GridKey::PageUp:
        return pageKey(-1);
    case GridKey::PageDown:
        return pageKey(1);
    default:
        return arrow(key);
    }
}

GridFeedback MonthGridModel::pageKey(int months)
{
    GridFeedback f;
    // With no day selected the move starts from the first shown day rather
    // than from a day a century away.
    const CalendarDay base = m_selected ? *m_selected : m_first;
    // Example: a selected 15 March with PageDown targets 15 April; a target outside the valid
    // range changes nothing.
    const CalendarDay target = addMonths(base, months);
    if (!isValidDay(target))
        return f;
    clearLineSelection(f);
    const uint64_t before = m_linesRevision;
    goToDate(target, true);
    f.redraw = true;
    f.relisted = m_linesRevision != before;
    f.dayChanged = true;
    selectFirstLine(f);
    return f;
}

GridFeedback MonthGridModel::arrow(GridKey key)
{
    GridFeedback f;
    const GridCell cell = keyboardCell();
    if (!cellValid(cell))
        return f;
    const uint64_t before = m_linesRevision;
    GridCell next = cell;
    switch (key) {
    case GridKey::Up:
        // While a line above exists, Up moves within the list and stays on the same day.
        if (m_selectedLine > 0) {
            --m_selectedLine;
            f.consumed = f.redraw = true;
            return f;
        }
        if (m_selectedLine == 0) {
            m_selectedLine = -1;
            f.redraw = true;
        }
        // In row 0 the grid scrolls back a week instead; next keeps its cell, which now holds the
        // day seven days earlier.
        if (cell.row == 0) {
            if (!scrollWeeks(-1))
                return f;
        } else {
            next.row -= 1;
        }
        break;
    case GridKey::Down:
        // Down walks the list to its last line before leaving the day.
        if (m_selectedLine >= 0 && m_selectedLine + 1 < selectedListSize()) {
            ++m_selectedLine;
            f.consumed = f.redraw = true;
            return f;
        }
        clearLineSelection(f);
        if (cell.row >= m_weeks - 1) {
            if (!scrollWeeks(1))
                return f;
        } else {
            next.row += 1;
        }
        break;
    case GridKey::Left:
    case GridKey::Right: {
        clearLineSelection(f);
        const bool right = key == GridKey::Right;
        const CalendarDay target = cellDay(cell) + std::chrono::days{right ? 1 : -1};
        // For Left the upper bound matters because keyboardCell may give a hidden column; such a
        // cell is handled by goToDate like an edge move.
        const bool inside = right ? cell.column < m_days - 1 : cell.column > 0 && cell.column < m_days;
        if (inside) {
            next.column += right ? 1 : -1;
        } else {
            // Leaving a row: e.g. Right from Saturday in the last row gives a Sunday outside the
            // grid, so goToDate rebuilds with that week in row 0 and next becomes its shown cell.
            if (!goToDate(target, true))
                return f;
            const auto shown = shownCellOf(target);
            if (!shown)
                return f;
            next = *shown;
        }
        break;
    }
    default:
        return f;
    }
    if (!cellValid(next))
        return f;
    m_selected = cellDay(next);
    f.redraw = true;
    f.relisted = m_linesRevision != before;
    // A day reached by a key gets its first line selected, as a mouse press does.
    if (m_selectedLine < 0) {
        f.dayChanged = true;
        selectFirstLine(f);
    }
    f.consumed = true;
    return f;
}

// --- Painting ------------------------------------------------------------------------------------

std::vector<Fill> MonthGridModel::headerBand() const
{
    std::vector<Fill> rows;
    for (int i = 0; i < kHeaderHeight; ++i) {
        // Rows run bottom up: i = 0 paints y = 19 with b(0), i = 19 paints y = 0 with b(76).
        const int y = kHeaderHeight - 1 - i;
        rows.push_back({{0, y, m_width, y + 1}, blueRamp(4 * i)});
    }
    return rows;
}

std::vector<std::string> MonthGridModel::weekdayLabels(const WeekdayNames& full, const WeekdayNames& shortNames,
                                                       const TextWidth& width) const
{
    std::vector<std::string> labels;
    bool tooWide = false;
    for (int c = 0; c < m_days; ++c) {
        labels.push_back(full[static_cast<size_t>(weekdayOf(cellDay({0, c})))]);
        // Widths are measured for every shown column; a single overflow switches all labels to
        // short names so the header stays uniform.
        tooWide = tooWide || width(labels.back()) > columnWidth();
    }
    if (tooWide)
        for (int c = 0; c < m_days; ++c)
            labels[static_cast<size_t>(c)] = shortNames[static_cast<size_t>(weekdayOf(cellDay({0, c})))];
    return labels;
}

Rect MonthGridModel::weekdayRect(int column) const
{
    const int w = columnWidth();
    return {column * w, 0, (column + 1) * w, kHeaderHeight};
}

CellPaint MonthGridModel::cellPaint(GridCell cell) const
{
    CellPaint p;
    p.cell = cell;
    p.day = cellDay(cell);
    p.valid = isValidDay(p.day);
    p.today = p.valid && isToday(p.day);
    p.selected = m_selected && *m_selected == p.day;
    p.hasLines = isShown(cell) && !lines(cell).empty();
    p.rect = paintRect(cell);
    const Rect& r = p.rect;
    // Fills are listed in painting order, so later ones cover earlier ones; the invalid fill hides
    // shading and selection.
    if (p.valid && isShaded(p.day))
        p.fills.push_back({r, kShadeColour});
    if (p.today)
        for (int k = 0; k < 8; ++k) {
            const int y = r.top + 14 - k;
            p.fills.push_back({{r.left, y, r.right, y + 1}, blueRamp(6 * k)});
        }
    if (p.selected)
        p.fills.push_back({{r.left, p.today ? r.top + 15 : r.top, r.right, r.bottom}, blueRamp(0)});
    if (!p.valid)
        p.fills.push_back({r, kInvalidColour});
    if (p.hasLines)
        p.fills.push_back({{r.right - 15, r.top, r.right, r.top + 13}, kYellowBox});
    p.inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // Cell (0, 0) always names its month, even when it is not the first of the month.
    p.monthLabel = dayOfMonthOf(p.day) == 1 || (cell.row == 0 && cell.column == 0);
    p.monthRect = {p.inner.left, p.inner.top, p.inner.right - 15, p.inner.bottom};
    p.monthWidthLimit = p.inner.width() - 15;
    p.monthColour = kMonthColour;
    p.dayNumber = std::to_string(dayOfMonthOf(p.day));
    p.dayRect = p.inner;
    p.dayBold = p.hasLines;
    p.dayColour = p.hasLines ? Rgb{0, 0, 255} : Rgb{0, 0, 0};
    p.moreColour = kMoreColour;
    if (p.inner.width() >= 15) {
        const DayLineList& list = lines(cell);
        bool more = false;
        for (size_t k = 0; k < list.size() && !more; ++k)
            more = !list[k].text.empty() && p.inner.height() - 28 - 30 * static_cast<int>(k) <= 30;
        if (more) {
            static constexpr int s[7] = {5, 5, 8, 8, 8, 5, 5};
            static constexpr int e[7] = {4, 3, 2, 1, 2, 3, 4};
            // Seven one-pixel vertical segments, one per column leftwards from inner.right - 2,
            // each running between the offsets s[m] and e[m] above the inner bottom edge.
            for (int m = 0; m < 7; ++m) {
                const int x = p.inner.right - 2 - m;
                p.moreMark.push_back({{x, p.inner.bottom - s[m]}, {x, p.inner.bottom - e[m]}});
            }
        }
    }
    return p;
}

std::string MonthGridModel::monthLabel(GridCell cell, const MonthNames& full, const MonthNames& shortNames,
                                       const TextWidth& width) const
{
    const size_t month = static_cast<size_t>(monthOf(cellDay(cell)) - 1);
    // This equals CellPaint's monthWidthLimit: paintRect width minus the one-pixel inner border on
    // each side and the 15-pixel yellow box.
    const int limit = paintRect(cell).width() - 2 - 15;
    return width(full[month]) > limit ? shortNames[month] : full[month];
}

std::vector<Segment> MonthGridModel::gridLines() const
{
    std::vector<Segment> lines;
    const int w = columnWidth(), h = rowHeight();
    // Vertical lines go between columns only; horizontal ones mark the top of every shown row, row
    // 0's at the header's edge.
    for (int k = 1; k < m_days; ++k)
        lines.push_back({{k * w, kHeaderHeight}, {k * w, m_height}});
    for (int k = 0; k < m_weeks; ++k) {
        const int y = kHeaderHeight + k * h;
        lines.push_back({{0, y}, {m_width, y}});
    }
    return lines;
}

std::vector<GridCell> MonthGridModel::shownCells() const
{
    std::vector<GridCell> cells;
    for (int r = 0; r < m_weeks; ++r)
        for (int c = 0; c < m_days; ++c)
            cells.push_back({r, c});
    return cells;
}

} // namespace morvia
