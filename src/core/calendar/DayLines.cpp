#include "core/calendar/DayLines.h"

#include <algorithm>
#include <cstdio>

namespace morvia {

namespace {

// The day groups in their order on a day.
enum Group { DueTasks, Tasks, Expenses, Incomes, Diary, Created, Read, GroupCount };

struct GroupInfo
{
    const char* header;
    int value;
};

constexpr GroupInfo kGroups[GroupCount] = {
    {"到期的任务", kDueHeader},   {"日程/任务", kTaskHeader}, {"支出", kExpenseHeader},
    {"收入", kIncomeHeader},      {"日记/记事", kDueHeader},  {"当天创建", kTaskHeader},
    {"最近阅读", kExpenseHeader},
};

struct Member
{
    uint32_t index;
    int seconds; // time of day of the time that put it on the day
};

std::string percentText(int64_t completion)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld%%", static_cast<long long>(completion));
    return buf;
}

DayLine memberLine(const CalendarEntry& e, uint32_t index, int group)
{
    DayLine line;
    line.value = static_cast<int>(index);
    line.key = e.key;
    line.priority = e.priority;
    switch (group) {
    case DueTasks:
        line.text = e.due.hourMinuteText() + " " + e.title;
        break;
    case Tasks:
        line.text = e.start.hourMinuteText() + " " + e.title;
        break;
    case Expenses:
        line.text = signedAmount(e.complate, false) + "￥ " + e.title;
        break;
    case Incomes:
        line.text = signedAmount(e.complate, true) + "￥ " + e.title;
        break;
    default:
        line.text = e.title;
        break;
    }
    if (e.priority >= 1 && e.priority <= 5) {
        // Appointments carry a due date in 1979; a due year of 2000 still
        // shows the completion.
        if (!e.due.valid() || e.due.year() < 2000)
            line.trailing = LineTrailing::AppointmentIcon;
        else {
            line.trailing = LineTrailing::Percent;
            line.trailingText = percentText(e.complate);
        }
    }
    return line;
}

} // namespace

std::string signedAmount(int64_t amount, bool income)
{
    // The magnitude as unsigned, so that the most negative value prints too.
    const uint64_t magnitude =
        amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    const bool plus = income ? amount >= 0 : amount < 0;
    return (plus ? "+" : "-") + std::to_string(magnitude);
}

void buildDayLines(const std::vector<CalendarEntry>& entries, CalendarDay first, int weeks,
                   int days, bool statistics, std::array<DayLineList, kGridCells>& cells)
{
    for (auto& c : cells)
        c.clear();
    weeks = std::clamp(weeks, 0, 6);
    days = std::clamp(days, 0, 7);
    const int span = weeks * 7;
    std::array<std::array<std::vector<Member>, GroupCount>, kGridCells> groups;
    auto cellOf = [&](const CalendarTime& t) -> int {
        if (!t.valid())
            return -1;
        const auto offset = (t.day() - first).count();
        if (offset < 0 || offset >= span || offset % 7 >= days)
            return -1;
        return static_cast<int>(offset);
    };
    auto put = [&](const CalendarTime& t, int group, uint32_t index) {
        const int cell = cellOf(t);
        if (cell >= 0)
            groups[static_cast<size_t>(cell)][group].push_back({index, t.secondsOfDay()});
    };
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const CalendarEntry& e = entries[i];
        switch (e.kind) {
        case EntryKind::Appointment:
        case EntryKind::Task:
            put(e.due, DueTasks, i);
            put(e.start, Tasks, i);
            break;
        case EntryKind::Expense:
            put(e.start, Expenses, i);
            break;
        case EntryKind::Income:
            put(e.start, Incomes, i);
            break;
        case EntryKind::Diary:
            put(e.start, Diary, i);
            break;
        case EntryKind::Document:
            if (statistics) {
                put(e.start, Created, i);
                put(e.due, Read, i);
            }
            break;
        case EntryKind::Unknown:
            break;
        }
    }
    for (int cell = 0; cell < kGridCells; ++cell) {
        for (int g = 0; g < GroupCount; ++g) {
            auto& members = groups[static_cast<size_t>(cell)][g];
            if (members.empty())
                continue;
            // The list is in StartTime text order, which puts 10:0 before 9:3.
            std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
                return a.seconds < b.seconds;
            });
            DayLineList& lines = cells[static_cast<size_t>(cell)];
            DayLine header;
            header.text = kGroups[g].header;
            header.value = kGroups[g].value;
            lines.push_back(std::move(header));
            for (const Member& m : members)
                lines.push_back(memberLine(entries[m.index], m.index, g));
        }
    }
}

DayLineList dayLines(const std::vector<CalendarEntry>& entries, CalendarDay day, bool statistics)
{
    std::array<DayLineList, kGridCells> cells;
    buildDayLines(entries, day, 1, 1, statistics, cells);
    return std::move(cells[0]);
}

namespace {

std::string escapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool onDay(const CalendarTime& t, CalendarDay day)
{
    return t.valid() && t.day() == day;
}

} // namespace

std::optional<std::string> daySummary(const std::vector<CalendarEntry>& entries, CalendarDay day)
{
    std::vector<const CalendarEntry*> starting, due, incomes, expenses;
    bool any = false;
    for (const CalendarEntry& e : entries) {
        if (e.kind == EntryKind::Document)
            continue;
        const bool starts = onDay(e.start, day);
        const bool isDue = onDay(e.due, day);
        any = any || starts || isDue;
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
    auto byStart = [](const CalendarEntry* a, const CalendarEntry* b) {
        return a->start < b->start;
    };
    auto byDue = [](const CalendarEntry* a, const CalendarEntry* b) { return a->due < b->due; };
    std::stable_sort(starting.begin(), starting.end(), byStart);
    std::stable_sort(due.begin(), due.end(), byDue);
    std::string text;
    if (!starting.empty()) {
        text += "<font color=\"blue\">日程/任务</font>\r\n";
        for (const CalendarEntry* e : starting)
            text += "·" + e->start.hourMinuteText() + " <u>" + escapeHtml(e->title) + "</u>\r\n";
    }
    if (!due.empty()) {
        text += "<font color=\"red\">到期的任务</font>\r\n";
        for (const CalendarEntry* e : due)
            text += "·" + e->start.hourMinuteText() + " <u>" + escapeHtml(e->title) + "</u>\r\n";
    }
    if (!incomes.empty()) {
        text += "<font color=\"blue\">收入</font>\r\n";
        for (const CalendarEntry* e : incomes)
            text += "· " + signedAmount(e->complate, true) + "￥ " + escapeHtml(e->title) + "\r\n";
    }
    if (!expenses.empty()) {
        text += "<font color=\"red\">支出</font>\r\n";
        for (const CalendarEntry* e : expenses)
            text += "·" + signedAmount(e->complate, false) + "￥ " + escapeHtml(e->title) + "\r\n";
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
    static constexpr Rgb colours[5] = {
        {0, 0, 255}, {0, 51, 102}, {102, 187, 0}, {255, 0, 255}, {255, 0, 0}};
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
        const int step = h > 0 ? (250 - std::min({base.r, base.g, base.b})) / h : 0;
        for (int i = 0; i < h; ++i) {
            const int y = box.bottom - 1 - i;
            const bool end = i == 0 || i == h - 1;
            const Rect row = end ? Rect{box.left, y, box.right - 1, y + 1}
                                 : Rect{box.left - 1, y, box.right, y + 1};
            p.boxRows.push_back({row, lighten(base, step * i)});
        }
        p.outline = {
            {box.left + g, box.top},     {box.right - g, box.top},    {box.right, box.top + g},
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
    if (selected) {
        p.fill = Rgb{0, 0, 100};
        p.textColour = {255, 255, 255};
    }
    if (line.priority >= 1 && line.priority <= 5) {
        p.textColour = priorityColour(line.priority);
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
