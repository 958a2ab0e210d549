/*
 * Turns the calendar list and its DayIndex into the lines of each grid cell, into an HTML-style
 * summary of one day, and into the drawing plan of a line. buildDayLines walks the sorted hits
 * once across the shown days. For each group on a day it puts a header line first, then one member
 * line per hit, writing into the cells' existing DayLine objects. dayLines does the same for a
 * single day from a freshly built index.
 */
#include "core/calendar/DayLines.h"
#include "core/text/Escape.h"

#include <algorithm>

namespace morvia {

namespace {

// One row for each DayGroup, in enum order: the header text, and the value that later picks the
// header's colours and icon.
struct GroupInfo
{
    const char* header;
    int value;
};

constexpr GroupInfo kGroups[kDayGroupCount] = {
    {"到期的任务", kDueHeader}, {"日程/任务", kTaskHeader}, {"支出", kExpenseHeader},     {"收入", kIncomeHeader},
    {"日记/记事", kDueHeader},  {"当天创建", kTaskHeader},  {"最近阅读", kExpenseHeader},
};

// Fills a line in place: the grid rebuilds its lines into the same objects,
// so a refresh reuses their string buffers instead of allocating anew.
void fillMemberLine(DayLine& line, const CalendarEntry& e, uint32_t index, DayGroup group)
{
    line.value = static_cast<int>(index);
    line.key = e.key;
    line.priority = e.priority;
    line.text.clear();
    // Due tasks show their due clock, tasks their start clock, and money rows a signed amount;
    // diary and document lines show the title alone.
    switch (group) {
    case DayGroup::DueTasks:
        line.text += e.due.hourMinuteText();
        line.text += ' ';
        break;
    case DayGroup::Tasks:
        line.text += e.start.hourMinuteText();
        line.text += ' ';
        break;
    case DayGroup::Expenses:
    case DayGroup::Incomes:
        line.text += signedAmount(e.complate, group == DayGroup::Incomes);
        line.text += "￥ ";
        break;
    default:
        break;
    }
    line.text += e.title;
    line.trailing = LineTrailing::None;
    line.trailingText.clear();
    if (e.priority >= 1 && e.priority <= 5) {
        // Appointments carry a due date in 1979; a due year of 2000 still
        // shows the completion.
        if (!e.due.valid() || e.due.year() < 2000) {
            // An appointment due 1979-11-30 gets the icon; a task due 2010-1-1 with complate 40
            // gets "40%".
            line.trailing = LineTrailing::AppointmentIcon;
        } else {
            line.trailing = LineTrailing::Percent;
            line.trailingText += std::to_string(e.complate);
            line.trailingText += '%';
        }
    }
}

void fillHeaderLine(DayLine& line, DayGroup group)
{
    const GroupInfo& g = kGroups[static_cast<int>(group)];
    line.text = g.header;
    line.value = g.value;
    line.key = {};
    line.priority = 0;
    line.trailing = LineTrailing::None;
    line.trailingText.clear();
}

} // namespace

std::string signedAmount(int64_t amount, bool income)
{
    // The magnitude as unsigned, so that the most negative value prints too.
    const uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    // For income, a non-negative amount gets a plus; for an expense the sign is flipped. So income
    // 300 gives "+300", expense 200 gives "-200", and expense -50 gives "+50".
    const bool plus = income ? amount >= 0 : amount < 0;
    std::string text(1, plus ? '+' : '-');
    text += std::to_string(magnitude);
    return text;
}

void buildDayLines(const std::vector<CalendarEntry>& entries, const DayIndex& index, CalendarDay first, int weeks,
                   int days, bool statistics, std::array<DayLineList, kGridCells>& cells)
{
    // Out-of-range counts are clamped to at most six weeks of seven days; cells outside them end
    // up with no lines.
    weeks = std::clamp(weeks, 0, 6);
    days = std::clamp(days, 0, 7);
    const int64_t firstDay = first.time_since_epoch().count();
    // The shown days follow each other: one search for the first, then a
    // walk along the hits.
    const std::vector<DayHit>& all = index.hits();
    // The cells are consecutive days from first, so one binary search finds the first shown hit,
    // and each later cell only walks forward.
    auto at = std::partition_point(all.begin(), all.end(), [firstDay](const DayHit& h) { return h.day < firstDay; });
    for (int cell = 0; cell < kGridCells; ++cell) {
        DayLineList& lines = cells[static_cast<size_t>(cell)];
        size_t used = 0;
        const int row = cell / 7, column = cell % 7;
        const int64_t day = firstDay + cell;
        if (row < weeks) {
            // The walk also runs for hidden columns of a shown row, so hits on those days are
            // stepped over before the next cell looks.
            while (at != all.end() && at->day < day)
                ++at;
        }
        if (row < weeks && column < days) {
            auto next = [&]() -> DayLine& {
                if (used == lines.size())
                    lines.emplace_back();
                return lines[used++];
            };
            int lastGroup = -1;
            // The hits of a day come in the order of its lines, the
            // statistics groups last.
            for (; at != all.end() && at->day == day; ++at) {
                const DayHit& h = *at;
                // Hits whose index lies past the entry list are skipped, and so are document
                // groups while statistics is off; these put no header either.
                if (h.index >= entries.size() || (!statistics && isStatisticsGroup(h.group)))
                    continue;
                // A day's hits of one group lie together, so a header goes only in front of the
                // first hit of each group present.
                if (static_cast<int>(h.group) != lastGroup) {
                    fillHeaderLine(next(), h.group);
                    lastGroup = static_cast<int>(h.group);
                }
                fillMemberLine(next(), entries[h.index], h.index, h.group);
            }
        }
        // Drops lines left over from an earlier, longer fill.
        lines.resize(used);
    }
}

DayLineList dayLines(const std::vector<CalendarEntry>& entries, CalendarDay day, bool statistics)
{
    std::vector<EntryDays> packed;
    packed.reserve(entries.size());
    for (const CalendarEntry& e : entries)
        packed.push_back(EntryDays::of(e));
    DayIndex index;
    index.build(packed);
    std::array<DayLineList, kGridCells> cells;
    // One week of one day fills only cells[0], the lines for `day`.
    buildDayLines(entries, index, day, 1, 1, statistics, cells);
    return std::move(cells[0]);
}

namespace {

bool onDay(const CalendarTime& t, CalendarDay day)
{
    return t.valid() && t.day() == day;
}

} // namespace

std::optional<std::string> daySummary(const std::vector<CalendarEntry>& entries, CalendarDay day)
{
    std::vector<const CalendarEntry*> starting, due, incomes, expenses;
    bool any = false;
    // Documents are left out. A diary or unknown entry on the day still sets any without adding a
    // line, so such a day gives an empty string rather than nullopt.
    for (const CalendarEntry& e : entries) {
        if (e.kind == EntryKind::Document)
            continue;
        const bool starts = onDay(e.start, day);
        const bool isDue = onDay(e.due, day);
        any = any || starts || isDue;
        // A task-like entry goes in both lists when it starts and is due on the same day; money
        // rows count only on their start day.
        if (e.isTaskLike()) {
            if (starts)
                starting.push_back(&e);
            if (isDue)
                due.push_back(&e);
        } else if (e.kind == EntryKind::Income && starts) {
            incomes.push_back(&e);
        } else if (e.kind == EntryKind::Expense && starts) {
            expenses.push_back(&e);
        }
    }
    if (!any)
        return std::nullopt;
    // stable_sort keeps list order among equal times, and invalid times sort first.
    auto byStart = [](const CalendarEntry* a, const CalendarEntry* b) { return a->start < b->start; };
    auto byDue = [](const CalendarEntry* a, const CalendarEntry* b) { return a->due < b->due; };
    std::stable_sort(starting.begin(), starting.end(), byStart);
    std::stable_sort(due.begin(), due.end(), byDue);
    std::string text;
    if (!starting.empty()) {
        text += "<font color=\"blue\">日程/任务</font>\r\n";
        for (const CalendarEntry* e : starting)
            text += "·" + e->start.hourMinuteText() + " <u>" + escapeHtml(e->title, kHtmlAttribute) + "</u>\r\n";
    }
    if (!due.empty()) {
        text += "<font color=\"red\">到期的任务</font>\r\n";
        for (const CalendarEntry* e : due)
            text += "·" + e->start.hourMinuteText() + " <u>" + escapeHtml(e->title, kHtmlAttribute) + "</u>\r\n";
    }
    if (!incomes.empty()) {
        text += "<font color=\"blue\">收入</font>\r\n";
        for (const CalendarEntry* e : incomes)
            text += "· " + signedAmount(e->complate, true) + "￥ " + escapeHtml(e->title, kHtmlAttribute) + "\r\n";
    }
    if (!expenses.empty()) {
        text += "<font color=\"red\">支出</font>\r\n";
        for (const CalendarEntry* e : expenses)
            text += "·" + signedAmount(e->complate, false) + "￥ " + escapeHtml(e->title, kHtmlAttribute) + "\r\n";
    }
    return text;
}

namespace {

Rgb headerBase(int value)
{
    switch (value) {
    case kIncomeHeader:
        return {159, 193, 143};
    case kExpenseHeader:
        return {255, 151, 136};
    case kTaskHeader:
        return {169, 197, 155};
    default:
        return {241, 173, 158};
    }
}

Rgb headerText(int value)
{
    switch (value) {
    case kIncomeHeader:
        return {0, 100, 0};
    case kTaskHeader:
        return {0, 0, 255};
    default:
        return {100, 100, 0};
    }
}

Rgb priorityColour(int priority)
{
    static constexpr Rgb colours[5] = {{0, 0, 255}, {0, 51, 102}, {102, 187, 0}, {255, 0, 255}, {255, 0, 0}};
    // Priority 1 takes the first colour and 5 the last; both callers check the 1..5 range first.
    return colours[priority - 1];
}

} // namespace

DayLinePaint paintDayLine(const DayLine& line, Rect r, bool selected)
{
    DayLinePaint p;
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    if (line.isHeader()) {
        const Rgb base = headerBase(line.value);
        const Rect box{L - 2, T, R, B};
        const int h = box.height();
        const int g = h / 10;
        // Rows are lightened more towards the top. With base {255, 151, 136} and a height of 20,
        // step is (250 - 136) / 20 = 5, so the bottom row gets 0 and the top row 95.
        const int step = h > 0 ? (250 - std::min({base.r, base.g, base.b})) / h : 0;
        for (int i = 0; i < h; ++i) {
            const int y = box.bottom - 1 - i;
            const bool end = i == 0 || i == h - 1;
            // The first and last rows are a pixel shorter at each end than the rows between them.
            const Rect row = end ? Rect{box.left, y, box.right - 1, y + 1} : Rect{box.left - 1, y, box.right, y + 1};
            p.boxRows.push_back({row, lighten(base, step * i)});
        }
        // An eight-sided outline with its corners cut by g = height / 10 (2 for a height of 20);
        // the ninth point repeats the first to close it.
        p.outline = {{box.left + g, box.top},     {box.right - g, box.top},    {box.right, box.top + g},
                     {box.right, box.bottom - g}, {box.right - g, box.bottom}, {box.left + g, box.bottom},
                     {box.left, box.bottom - g},  {box.left, box.top + g},     {box.left + g, box.top}};
        p.outlineColour = base;
        p.icon = line.value == kIncomeHeader ? LineIcon::IncomeHeader : LineIcon::OtherHeader;
        p.iconRect = {L + 3, T + 4, L + 19, T + 20};
        p.textRect = {L + 16, T + 5, R - 18, B};
        p.textAlign = TextAlign::Centre;
        p.textColour = headerText(line.value);
        return p;
    }
    p.textColour = {0, 0, 0};
    // Selection sets a dark fill and white text, but a Priority 1..5 colour below still replaces
    // the white.
    if (selected) {
        p.fill = Rgb{0, 0, 100};
        p.textColour = {255, 255, 255};
    }
    if (line.priority >= 1 && line.priority <= 5) {
        p.textColour = priorityColour(line.priority);
        // Twenty pixels on the right are kept free for the appointment icon or the percent.
        p.textRect = {L, T + 5, R - 20, B};
        if (line.trailing == LineTrailing::AppointmentIcon) {
            p.icon = LineIcon::Appointment;
            p.iconRect = {R - 18, T, R - 2, T + 16};
        } else if (line.trailing == LineTrailing::Percent) {
            p.trailingText = line.trailingText;
            p.trailingRect = {L, T + 5, R, B};
            p.trailingColour = p.textColour;
        }
    } else {
        p.textRect = {L, T + 5, R, B};
    }
    p.textAlign = TextAlign::Left;
    return p;
}

} // namespace morvia
