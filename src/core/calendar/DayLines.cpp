#include "core/calendar/DayLines.h"

#include <algorithm>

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

// Fills a line in place: the grid rebuilds its lines into the same objects,
// so a refresh reuses their string buffers instead of allocating anew.
void fillMemberLine(DayLine& line, const CalendarEntry& e, uint32_t index, int group)
{
    line.value = static_cast<int>(index);
    line.key = e.key;
    line.priority = e.priority;
    line.text.clear();
    switch (group) {
    case DueTasks:
        line.text += e.due.hourMinuteText();
        line.text += ' ';
        break;
    case Tasks:
        line.text += e.start.hourMinuteText();
        line.text += ' ';
        break;
    case Expenses:
    case Incomes:
        line.text += signedAmount(e.complate, group == Incomes);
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
            line.trailing = LineTrailing::AppointmentIcon;
        } else {
            line.trailing = LineTrailing::Percent;
            line.trailingText += std::to_string(e.complate);
            line.trailingText += '%';
        }
    }
}

} // namespace

std::string signedAmount(int64_t amount, bool income)
{
    // The magnitude as unsigned, so that the most negative value prints too.
    const uint64_t magnitude =
        amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    const bool plus = income ? amount >= 0 : amount < 0;
    std::string text(1, plus ? '+' : '-');
    text += std::to_string(magnitude);
    return text;
}

void buildDayLines(const std::vector<CalendarEntry>& entries,
                   const std::vector<EntryDays>& entryDays, CalendarDay first, int weeks, int days,
                   bool statistics, std::array<DayLineList, kGridCells>& cells,
                   const std::vector<DayBlock>* blocks)
{
    weeks = std::clamp(weeks, 0, 6);
    days = std::clamp(days, 0, 7);
    const int64_t firstDay = first.time_since_epoch().count();
    const uint64_t span = static_cast<uint64_t>(weeks) * 7;
    // One pass over the packed days; only the hits touch the entries.
    struct Hit
    {
        uint16_t slot; // cell * GroupCount + group
        int seconds;
        uint32_t index;
    };
    // Kept between calls (the grid runs on one thread): a refresh allocates
    // nothing once the buffers have grown.
    static thread_local std::vector<Hit> hits;
    hits.clear();
    // kNone lies far below every first day, so it falls out with the rest.
    auto offsetOf = [firstDay](int32_t day) { return static_cast<uint64_t>(day - firstDay); };
    auto put = [&](uint64_t offset, int group, uint32_t index, int seconds) {
        if (offset >= span || static_cast<int>(offset % 7) >= days)
            return;
        hits.push_back({static_cast<uint16_t>(offset * GroupCount + static_cast<uint64_t>(group)),
                        seconds, index});
    };
    const size_t count = std::min(entries.size(), entryDays.size());
    // Most entries lie outside the shown weeks. A sweep without branches
    // collects the few that touch them; only those are looked at further.
    // The buffer only grows: shrinking and regrowing it would clear it anew.
    static thread_local std::vector<uint32_t> near;
    if (near.size() < count)
        near.resize(count);
    size_t nearCount = 0;
    auto sweep = [&](size_t from, size_t to) {
        const EntryDays* d = entryDays.data();
        uint32_t* out = near.data();
        for (size_t i = from; i < to; ++i) {
            out[nearCount] = static_cast<uint32_t>(i);
            nearCount += static_cast<size_t>(offsetOf(d[i].start) < span) | static_cast<size_t>(offsetOf(d[i].due) < span);
        }
    };
    const size_t blockCount = (entryDays.size() + kDayBlockSize - 1) / kDayBlockSize;
    if (blocks && blocks->size() == blockCount) {
        // Only the blocks whose start or due days reach into the shown weeks.
        const int64_t last = firstDay + static_cast<int64_t>(span) - 1;
        for (size_t k = 0; k < blockCount; ++k) {
            const DayBlock& b = (*blocks)[k];
            if ((b.startHigh >= firstDay && b.startLow <= last) ||
                (b.dueHigh >= firstDay && b.dueLow <= last))
                sweep(k * kDayBlockSize, std::min(count, (k + 1) * kDayBlockSize));
        }
    } else {
        sweep(0, count);
    }
    for (size_t k = 0; k < nearCount; ++k) {
        const uint32_t i = near[k];
        const EntryDays& d = entryDays[i];
        const uint64_t start = offsetOf(d.start), due = offsetOf(d.due);
        switch (d.kind) {
        case EntryKind::Appointment:
        case EntryKind::Task:
            put(due, DueTasks, i, d.dueSeconds);
            put(start, Tasks, i, d.startSeconds);
            break;
        case EntryKind::Expense:
            put(start, Expenses, i, d.startSeconds);
            break;
        case EntryKind::Income:
            put(start, Incomes, i, d.startSeconds);
            break;
        case EntryKind::Diary:
            put(start, Diary, i, d.startSeconds);
            break;
        case EntryKind::Document:
            if (statistics) {
                put(start, Created, i, d.startSeconds);
                put(due, Read, i, d.dueSeconds);
            }
            break;
        case EntryKind::Unknown:
            break;
        }
    }
    // Groups in their order: a counting sort by slot, which keeps list order
    // inside a slot. Then each slot by time of day: the list is in StartTime
    // text order, which puts 10:0 before 9:3; mostly it is sorted already.
    constexpr size_t kSlots = static_cast<size_t>(kGridCells) * GroupCount;
    std::array<uint32_t, kSlots + 1> start{};
    for (const Hit& h : hits)
        ++start[h.slot + 1u];
    for (size_t i = 1; i <= kSlots; ++i)
        start[i] += start[i - 1];
    static thread_local std::vector<Hit> sorted;
    sorted.resize(hits.size());
    {
        std::array<uint32_t, kSlots> at;
        std::copy(start.begin(), start.end() - 1, at.begin());
        for (const Hit& h : hits)
            sorted[at[h.slot]++] = h;
    }
    auto bySeconds = [](const Hit& a, const Hit& b) { return a.seconds < b.seconds; };
    for (size_t slot = 0; slot < kSlots; ++slot) {
        const auto first = sorted.begin() + start[slot], last = sorted.begin() + start[slot + 1];
        if (!std::is_sorted(first, last, bySeconds))
            std::stable_sort(first, last, bySeconds);
    }
    constexpr size_t kEntryAhead = 16, kTitleAhead = 8;
    std::array<size_t, kGridCells> used{};
    auto next = [&](int cell) -> DayLine& {
        DayLineList& lines = cells[static_cast<size_t>(cell)];
        const size_t k = used[static_cast<size_t>(cell)]++;
        if (k == lines.size())
            lines.emplace_back();
        // The reused text buffers are as scattered as the titles.
        if (k + kTitleAhead < lines.size())
            __builtin_prefetch(lines[k + kTitleAhead].text.data(), 1);
        return lines[k];
    };
    int lastSlot = -1;
    // The entries, and their titles on the heap, lie far apart: ask for them
    // some lines ahead.
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (k + kEntryAhead < sorted.size()) {
            const char* entry =
                reinterpret_cast<const char*>(&entries[sorted[k + kEntryAhead].index]);
            __builtin_prefetch(entry);
            __builtin_prefetch(entry + sizeof(CalendarEntry) - 1);
        }
        if (k + kTitleAhead < sorted.size())
            __builtin_prefetch(entries[sorted[k + kTitleAhead].index].title.data());
        const Hit& h = sorted[k];
        const int cell = h.slot / GroupCount, group = h.slot % GroupCount;
        if (h.slot != lastSlot) {
            DayLine& header = next(cell);
            header.text = kGroups[group].header;
            header.value = kGroups[group].value;
            header.key = {};
            header.priority = 0;
            header.trailing = LineTrailing::None;
            header.trailingText.clear();
            lastSlot = h.slot;
        }
        fillMemberLine(next(cell), entries[h.index], h.index, group);
    }
    for (size_t c = 0; c < cells.size(); ++c)
        cells[c].resize(used[c]);
}

DayLineList dayLines(const std::vector<CalendarEntry>& entries, CalendarDay day, bool statistics)
{
    std::vector<EntryDays> packed;
    packed.reserve(entries.size());
    for (const CalendarEntry& e : entries)
        packed.push_back(EntryDays::of(e));
    std::array<DayLineList, kGridCells> cells;
    buildDayLines(entries, packed, day, 1, 1, statistics, cells);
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
