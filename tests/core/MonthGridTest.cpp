// The month grid without its window: day lines, summaries, colours, and the
// model's navigation, keys, mouse and geometry with an injected "now".

#include "core/calendar/CCalendarDoc.h"
#include "core/calendar/DayLines.h"
#include "core/calendar/MonthGridModel.h"

#include <gtest/gtest.h>

using namespace morvia;

namespace {

// Builds a day through makeDay and fails the running test if the date is rejected, so a mistyped
// date in a table shows up as a failure.
CalendarDay D(int y, int m, int d)
{
    CalendarDay day;
    EXPECT_TRUE(makeDay(y, m, d, day));
    return day;
}

// Builds a calendar row whose kind comes from calendarRowKind, so the kind always agrees with the
// priority and due time given. complate is the value shown at the line's end in these tests: an
// amount for money rows (50 gives +50￥) and a percent for tasks (40 gives 40%).
CalendarEntry row(int64_t id, int priority, const char* start, const char* due, const char* title, int64_t complate = 0)
{
    CalendarEntry e;
    e.key = {EntryOrigin::Calendar, id};
    e.priority = priority;
    e.start = CalendarTime::parse(start);
    e.due = CalendarTime::parse(due);
    e.title = title;
    e.complate = complate;
    e.kind = calendarRowKind(priority, e.due);
    return e;
}

// Document entries come from CCalendarDoc::documentEntry. In the tests below, parent -1 puts the
// entry under 日记/记事, while parent 0 puts it under 当天创建 on its created day and 最近阅读 on its marked
// day.
CalendarEntry node(int64_t id, int parent, const char* created, const char* marked, const char* title)
{
    return CCalendarDoc::documentEntry(id, title, parent, CalendarTime::parse(created), CalendarTime::parse(marked));
}

// A line as text and either its header value or the id of its entry.
struct L
{
    std::string text;
    int header; // 0 for entry lines
    int64_t id;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of lines at once.
    bool operator==(const L&) const = default;
};

// Flattens day lines to L values. A header keeps its group value with id 0, and an entry line
// keeps 0 with its entry id, so one vector comparison checks order, grouping and text together.
std::vector<L> describe(const DayLineList& lines)
{
    std::vector<L> out;
    for (const DayLine& l : lines)
        out.push_back(l.isHeader() ? L{l.text, l.value, 0} : L{l.text, 0, l.key.id});
    return out;
}

// GoogleTest finds this through argument-dependent lookup and uses it to print an L in a failure
// message.
void PrintTo(const L& l, std::ostream* os)
{
    *os << "{" << l.text << ", " << l.header << ", " << l.id << "}";
}

// The fixture's clock reads this value. 15 March 2024 falls in row 2, column 5 of the first view,
// the cell the painting test checks as today.
const CalendarTime kNow = CalendarTime(D(2024, 3, 15), 10, 0, 0); // a Friday

} // namespace

// A task due on the day shows under 到期的任务 at its due time. If it also starts that day, it shows
// again under 日程/任务 at its start time, as row 3 does at 18:00 and 10:00. Rows with priority 0 or
// -3 never show. Header values repeat across groups, for example -4 for both 到期的任务 and 日记/记事, so
// only the text tells such headers apart.
TEST(DayLines, GroupsFollowTheirOrderAndTimes)
{
    const std::vector<CalendarEntry> entries = {
        // In StartTime text order, as the list is loaded.
        row(1, 3, "2009-11-18 8:0:0", "2009-11-20 9:30:0", "报告"),
        row(2, 1, "2009-11-20 14:0:0", "1979-11-30 14:0:0", "会议"),
        row(3, 2, "2009-11-20 10:0:0", "2009-11-20 18:0:0", "当天任务"),
        row(4, 1, "2009-11-20 9:3:0", "1979-11-30 9:3:0", "早会"),
        row(5, -1, "2009-11-20 00:00:00", "1970-11-11 11:11:11", "工资", 50),
        row(6, -2, "2009-11-20", "1970-11-11 11:11:11", "吃饭", 20),
        row(7, -1, "2009-11-21 00:00:00", "1970-11-11 11:11:11", "退款", -50),
        row(8, -2, "2009-11-21 00:00:00", "1970-11-11 11:11:11", "冲正", -20),
        row(9, 0, "2009-11-20 8:0:0", "2010-1-1 0:0:0", "无类"),
        row(10, -3, "2009-11-20 8:0:0", "2010-1-1 0:0:0", "负三"),
        node(11, -1, "2009-11-20 21:00:00", "2009-11-20 21:00:00", "日记"),
        node(12, 0, "2009-11-20 08:00:00", "2009-11-21 09:00:00", "文档"),
    };
    // statistics adds the document groups 当天创建 and 最近阅读; without it, only the diary note shows. On
    // 19 November nothing shows, although row 1 runs from the 18th to the 20th: a task appears on
    // its start and due days only.
    struct
    {
        CalendarDay day;
        bool statistics;
        std::vector<L> lines;
    } cases[] = {
        {D(2009, 11, 20),
         false,
         {{"到期的任务", -4, 0},
          {"09:30 报告", 0, 1},
          {"18:00 当天任务", 0, 3},
          {"日程/任务", -3, 0},
          {"09:03 早会", 0, 4},
          {"10:00 当天任务", 0, 3},
          {"14:00 会议", 0, 2},
          {"支出", -2, 0},
          {"-20￥ 吃饭", 0, 6},
          {"收入", -1, 0},
          {"+50￥ 工资", 0, 5},
          {"日记/记事", -4, 0},
          {"日记", 0, 11}}},
        {D(2009, 11, 20),
         true,
         {{"到期的任务", -4, 0},
          {"09:30 报告", 0, 1},
          {"18:00 当天任务", 0, 3},
          {"日程/任务", -3, 0},
          {"09:03 早会", 0, 4},
          {"10:00 当天任务", 0, 3},
          {"14:00 会议", 0, 2},
          {"支出", -2, 0},
          {"-20￥ 吃饭", 0, 6},
          {"收入", -1, 0},
          {"+50￥ 工资", 0, 5},
          {"日记/记事", -4, 0},
          {"日记", 0, 11},
          {"当天创建", -3, 0},
          {"文档", 0, 12}}},
        // Negative amounts keep a readable sign.
        {D(2009, 11, 21), false, {{"支出", -2, 0}, {"+20￥ 冲正", 0, 8}, {"收入", -1, 0}, {"-50￥ 退款", 0, 7}}},
        {D(2009, 11, 21),
         true,
         {{"支出", -2, 0},
          {"+20￥ 冲正", 0, 8},
          {"收入", -1, 0},
          {"-50￥ 退款", 0, 7},
          {"最近阅读", -2, 0},
          {"文档", 0, 12}}},
        // Every appointment is due on 30 November 1979.
        {D(1979, 11, 30), false, {{"到期的任务", -4, 0}, {"09:03 早会", 0, 4}, {"14:00 会议", 0, 2}}},
        {D(2009, 11, 19), true, {}},
    };
    // Every case is drawn from the same twelve entries, so a line placed on a wrong day fails as
    // well. The date text names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, describe(dayLines(entries, c.day, c.statistics)))
            << CalendarTime::atDayStart(c.day).dateText() << (c.statistics ? " with statistics" : "");
}

// calendarRowKind classes an entry due in 2000 as an appointment, yet its day line ends with its
// completion percent, like the task due in 2001. Only the entry due in 1999 gets the appointment
// icon.
TEST(DayLines, DueYear2000ShowsTheCompletionWhileTheDialogSeesAnAppointment)
{
    const std::vector<CalendarEntry> entries = {
        row(1, 2, "2024-3-15 8:0:0", "2000-6-1 8:0:0", "二〇〇〇", 40),
        row(2, 2, "2024-3-15 9:0:0", "1999-12-31 8:0:0", "一九九九", 40),
        row(3, 2, "2024-3-15 10:0:0", "2001-1-1 8:0:0", "二〇〇一", 70),
    };
    EXPECT_EQ(EntryKind::Appointment, entries[0].kind);
    EXPECT_EQ(EntryKind::Task, entries[2].kind);
    const DayLineList lines = dayLines(entries, D(2024, 3, 15), false);
    // One 日程/任务 header comes first, followed by the three entries in start-time order, so index 1
    // is the 2000 entry and index 3 the 2001 one.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(LineTrailing::Percent, lines[1].trailing);
    EXPECT_EQ("40%", lines[1].trailingText);
    EXPECT_EQ(LineTrailing::AppointmentIcon, lines[2].trailing);
    EXPECT_EQ(LineTrailing::Percent, lines[3].trailing);
    EXPECT_EQ("70%", lines[3].trailingText);
}

// The summary lists 日程/任务, 到期的任务, 收入 and 支出 in that order, which differs from the day lines. Each
// header sits in a coloured font tag and each entry on a · line ended by \r\n. A due task is
// listed at its start time, 08:00, not its due time. Timed titles are underlined and escaped, so
// 会议<b> becomes 会议&lt;b&gt;. An income amount has a leading space that an expense lacks.
TEST(DayLines, SummaryOfADay)
{
    const std::vector<CalendarEntry> entries = {
        row(1, 3, "2009-11-18 8:0:0", "2009-11-20 9:30:0", "报告"),
        row(2, 1, "2009-11-20 9:3:0", "1979-11-30 9:3:0", "会议<b>"),
        row(3, -1, "2009-11-20 00:00:00", "1970-11-11 11:11:11", "工资", 50),
        row(4, -2, "2009-11-20", "1970-11-11 11:11:11", "吃饭", 20),
        node(5, -1, "2009-11-22 21:00:00", "2009-11-22 21:00:00", "日记"),
        node(6, 0, "2009-11-23 08:00:00", "2009-11-23 09:00:00", "文档"),
    };
    // A day with only a diary note gives an empty string. A day with only documents, or with
    // nothing, gives no value at all.
    struct
    {
        CalendarDay day;
        std::optional<std::string> text;
    } cases[] = {
        {D(2009, 11, 20), "<font color=\"blue\">日程/任务</font>\r\n·09:03 <u>会议&lt;b&gt;</u>\r\n"
                          "<font color=\"red\">到期的任务</font>\r\n·08:00 <u>报告</u>\r\n"
                          "<font color=\"blue\">收入</font>\r\n· +50￥ 工资\r\n"
                          "<font color=\"red\">支出</font>\r\n·-20￥ 吃饭\r\n"},
        {D(2009, 11, 18), "<font color=\"blue\">日程/任务</font>\r\n·08:00 <u>报告</u>\r\n"},
        {D(2009, 11, 22), ""},           // only a diary note: an empty notice
        {D(2009, 11, 23), std::nullopt}, // only documents: none
        {D(2009, 11, 24), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, daySummary(entries, c.day)) << CalendarTime::atDayStart(c.day).dateText();
}

TEST(GridColours, RampsAndLinePainting)
{
    // The ramp is checked at three fixed points only. lighten by 0 keeps a colour unchanged, and
    // lighten by 99 takes black to 251 on each channel.
    EXPECT_EQ((Rgb{180, 205, 255}), blueRamp(0));
    EXPECT_EQ((Rgb{211, 225, 255}), blueRamp(42));
    EXPECT_EQ((Rgb{237, 243, 255}), blueRamp(76));
    EXPECT_EQ((Rgb{159, 193, 143}), lighten({159, 193, 143}, 0));
    EXPECT_EQ((Rgb{251, 251, 251}), lighten({0, 0, 0}, 99));

    // The line spans x 10 to 110 and y 40 to 60, so it is 100 wide and 20 high. The rectangles
    // below are measured against it.
    const Rect r{10, 40, 110, 60};
    DayLine header;
    header.text = "收入";
    header.value = kIncomeHeader;
    // A header draws a 16-pixel icon 3 pixels in from the left and centred dark green text. Its
    // box is made of 20 one-pixel rows for this 20-pixel line, and a header gets no selection fill
    // even when selected.
    DayLinePaint p = paintDayLine(header, r, true);
    EXPECT_FALSE(p.fill); // a header never shows a selection
    EXPECT_EQ(LineIcon::IncomeHeader, p.icon);
    EXPECT_EQ((Rect{13, 44, 29, 60}), p.iconRect);
    EXPECT_EQ((Rect{26, 45, 92, 60}), p.textRect);
    EXPECT_EQ(TextAlign::Centre, p.textAlign);
    EXPECT_EQ((Rgb{0, 100, 0}), p.textColour);
    ASSERT_EQ(20u, p.boxRows.size());
    EXPECT_EQ((Rgb{159, 193, 143}), p.boxRows[0].colour); // the bottom row is the base colour
    EXPECT_EQ((Rect{8, 59, 109, 60}), p.boxRows[0].rect);
    // The box is built from the bottom up. Row 1 sits a pixel above row 0 and reaches a pixel
    // further on each side.
    EXPECT_EQ((Rect{7, 58, 110, 59}), p.boxRows[1].rect);
    // The top row, index 19, is the base colour lightened by 5 times 19.
    EXPECT_EQ(lighten({159, 193, 143}, 5 * 19), p.boxRows[19].colour);
    EXPECT_EQ((Point{10, 40}), p.outline.front());

    DayLine task;
    task.value = 0;
    task.priority = 3;
    task.trailing = LineTrailing::Percent;
    task.trailingText = "40%";
    // A selected task line gets the dark blue fill and the text colour for priority 3. Its text
    // rectangle stops 20 pixels short to leave room for "40%", whose own rectangle spans the whole
    // line width.
    p = paintDayLine(task, r, true);
    EXPECT_EQ((Rgb{0, 0, 100}), *p.fill);
    EXPECT_EQ((Rgb{102, 187, 0}), p.textColour);
    EXPECT_EQ((Rect{10, 45, 90, 60}), p.textRect);
    EXPECT_EQ("40%", p.trailingText);
    EXPECT_EQ((Rect{10, 45, 110, 60}), p.trailingRect);

    DayLine money;
    money.value = 1;
    money.priority = -1;
    // A money line's text turns white on the selection fill and black without it. With no trailing
    // text, its text rectangle runs the full width.
    EXPECT_EQ((Rgb{255, 255, 255}), paintDayLine(money, r, true).textColour);
    EXPECT_EQ((Rgb{0, 0, 0}), paintDayLine(money, r, false).textColour);
    EXPECT_EQ((Rect{10, 45, 110, 60}), paintDayLine(money, r, false).textRect);
}

class MonthGrid : public ::testing::Test
{
protected:
    // The grid asks this lambda for the current time, so every test sees kNow, or whatever m_now
    // holds.
    MonthGrid()
        : m_grid(m_doc, [this] { return m_now; })
    {
        m_grid.setClientSize(700, 420); // rows and columns of 100 pixels
    }
    // The centre of a cell in client coordinates.
    void click(int row, int column)
    {
        const Rect r = m_grid.cellRect({row, column});
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        // A click is sent as a press and then a release at the same point, so the model sees the
        // whole gesture.
        m_grid.leftPress(x, y);
        m_grid.leftRelease(x, y);
    }

    // Members initialise in declaration order. m_now and m_doc therefore exist before m_grid is
    // built with a reference to m_doc and a lambda that reads m_now.
    CalendarTime m_now = kNow;
    CCalendarDoc m_doc;
    MonthGridModel m_grid;
};

TEST_F(MonthGrid, Creation)
{
    // The first day is the Sunday on or before the 1st of now's month. Four rows of seven days
    // then run to 23 March. Days outside March are shaded, even ones such as 1 April that are not
    // shown.
    EXPECT_EQ(D(2024, 2, 25), m_grid.firstDay()); // the Sunday before Friday 1 March
    EXPECT_EQ(4, m_grid.weeks());
    EXPECT_EQ(7, m_grid.days());
    EXPECT_FALSE(m_grid.selectedDay());
    EXPECT_EQ(-1, m_grid.selectedLine());
    // The scroll position starts at 50 and moves by one per week scrolled, as the later tests show
    // with 51 and 49.
    EXPECT_EQ(50, m_grid.scrollPosition());
    EXPECT_TRUE(m_grid.isShaded(D(2024, 2, 25)));
    EXPECT_FALSE(m_grid.isShaded(D(2024, 3, 1)));
    EXPECT_TRUE(m_grid.isShaded(D(2024, 4, 1)));
    EXPECT_EQ(1275, MonthGridModel::listId({5, 6}));
}

// A list longer than the grid's skipping blocks: an entry moved onto a shown
// day, or shifted into another block by a removal, still shows.
TEST_F(MonthGrid, LongListsFollowEditsAndRemovals)
{
    // Two hundred expenses dated 2020, none of them on a shown day.
    for (int64_t id = 1; id <= 200; ++id)
        m_doc.append(row(id, kExpensePriority, "2020-1-1 0:0:0", kMoneyDueText, "远"));
    // Each document change below is followed by syncWithDocument before the grid's lines are read.
    m_grid.syncWithDocument();
    EXPECT_TRUE(m_grid.lines({1, 2}).empty()); // 2024-3-5

    // Entry 65 sits in the middle of the long list. Moving it onto 5 March must make it show,
    // while the other 199 entries still fall on no shown day.
    m_doc.replace(row(65, kExpensePriority, "2024-3-5 0:0:0", kMoneyDueText, "午饭", 50));
    m_grid.syncWithDocument();
    const std::vector<L> lunch = {{"支出", kExpenseHeader, 0}, {"-50￥ 午饭", 0, 65}};
    EXPECT_EQ(lunch, describe(m_grid.lines({1, 2})));

    // The entries after the removed one move up by one.
    m_doc.remove({EntryOrigin::Calendar, 1});
    m_grid.syncWithDocument();
    EXPECT_EQ(lunch, describe(m_grid.lines({1, 2})));

    // Moving 65 away and the last entry, 200, onto the day within one sync checks both at once:
    // the old line goes and the new one appears.
    m_doc.replace(row(65, kExpensePriority, "2020-1-1 0:0:0", kMoneyDueText, "午饭", 50));
    m_doc.replace(row(200, kExpensePriority, "2024-3-5 0:0:0", kMoneyDueText, "晚饭", 30));
    m_grid.syncWithDocument();
    EXPECT_EQ((std::vector<L>{{"支出", kExpenseHeader, 0}, {"-30￥ 晚饭", 0, 200}}), describe(m_grid.lines({1, 2})));
}

TEST_F(MonthGrid, FiveDayRowsAndGoingToDates)
{
    // Five-day mode shows only five columns, but rows still step by a week. {1, 0} is 3 March,
    // seven days after 25 February, so 1 and 2 March are not shown.
    m_grid.setDays(5);
    EXPECT_EQ(D(2024, 2, 25), m_grid.firstDay()); // switching keeps the first shown day
    EXPECT_EQ(D(2024, 2, 29), m_grid.cellDay({0, 4}));
    EXPECT_EQ(D(2024, 3, 3), m_grid.cellDay({1, 0}));
    const WeekdayNames full = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const WeekdayNames abbreviated = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The measure is 8 pixels per byte, so Wednesday needs 72, well inside a column, and every
    // full name is kept.
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 8; };
    EXPECT_EQ((std::vector<std::string>{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday"}),
              m_grid.weekdayLabels(full, abbreviated, width));

    // With five days the date itself goes to the top left cell.
    GridFeedback f = m_grid.goToDateAndSelect(D(2024, 5, 15));
    EXPECT_TRUE(f.relisted);
    EXPECT_EQ(D(2024, 5, 15), m_grid.firstDay());
    EXPECT_EQ(D(2024, 5, 15), *m_grid.selectedDay());
    // The labels follow the first shown day, so they now start on Wednesday.
    EXPECT_EQ((std::vector<std::string>{"Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}),
              m_grid.weekdayLabels(full, abbreviated, width));

    // With seven days the view starts on the Sunday, and the scroll position
    // counts whole weeks from now.
    m_grid.setDays(7);
    // 17 April lies past the shown weeks, so the view moves to the Sunday of its week, 14 April.
    m_grid.goToDateAndSelect(D(2024, 4, 17));
    EXPECT_EQ(D(2024, 4, 14), m_grid.firstDay());
    EXPECT_EQ(50 + 32 / 7, m_grid.scrollPosition());
    m_grid.goToDateAndSelect(D(2024, 1, 1));
    EXPECT_EQ(D(2023, 12, 31), m_grid.firstDay());
    // 74 is the number of days from 1 January to 15 March 2024 (31 + 29 + 14). Integer division by
    // 7 drops the position by ten weeks, to 40.
    EXPECT_EQ(50 - 74 / 7, m_grid.scrollPosition());
    // A shown date keeps the view.
    f = m_grid.goToDateAndSelect(D(2024, 1, 20));
    // 20 January is already in the four weeks from 31 December, so nothing is relisted.
    EXPECT_FALSE(f.relisted);
    EXPECT_EQ(D(2023, 12, 31), m_grid.firstDay());
    EXPECT_EQ(D(2024, 1, 20), *m_grid.selectedDay());
}

TEST_F(MonthGrid, WeekdayNamesThatDoNotFitUseTheShortNames)
{
    const WeekdayNames full = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    const WeekdayNames abbreviated = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    // Each Chinese character is three UTF-8 bytes and measures 12 pixels, so a full name needs 36
    // pixels and a short one 24.
    auto width = [](const std::string& s) { return static_cast<int>(s.size() / 3) * 12; };
    EXPECT_EQ("星期日", m_grid.weekdayLabels(full, abbreviated, width)[0]);
    // Columns 30 pixels wide cannot hold 36 pixels, so every label switches to its short form.
    m_grid.setClientSize(7 * 30, 420);
    const std::vector<std::string> labels = m_grid.weekdayLabels(full, abbreviated, width);
    EXPECT_EQ((std::vector<std::string>(abbreviated.begin(), abbreviated.end())), labels);
}

TEST_F(MonthGrid, DownAndUpScrollByOneWeekAtTheEdges)
{
    // Cell {3, 2} is 19 March in the last row. Down from there scrolls the view one week, and the
    // selection stays in the same cell, which is now 26 March.
    click(3, 2);
    EXPECT_EQ(D(2024, 3, 19), *m_grid.selectedDay());
    GridFeedback f = m_grid.key(GridKey::Down);
    EXPECT_TRUE(f.consumed);
    EXPECT_TRUE(f.dayChanged);
    EXPECT_EQ(D(2024, 3, 3), m_grid.firstDay());
    EXPECT_EQ(D(2024, 3, 26), *m_grid.selectedDay());
    EXPECT_EQ(51, m_grid.scrollPosition());
    // Inside the grid the cell above is taken.
    m_grid.key(GridKey::Up);
    EXPECT_EQ(D(2024, 3, 3), m_grid.firstDay());
    EXPECT_EQ(D(2024, 3, 19), *m_grid.selectedDay());
    // {0, 4} is now 7 March. Up from the top row scrolls back a week, and the selection becomes 29
    // February.
    click(0, 4);
    m_grid.key(GridKey::Up);
    EXPECT_EQ(D(2024, 2, 25), m_grid.firstDay());
    EXPECT_EQ(D(2024, 2, 29), *m_grid.selectedDay());
    EXPECT_EQ(50, m_grid.scrollPosition());
}

TEST_F(MonthGrid, KeysWalkTheLinesOfADay)
{
    // An appointment and an income on 19 March form two groups, giving four lines: header,
    // meeting, 收入 header, 工资.
    m_doc.append(row(1, 2, "2024-3-19 9:0:0", "1979-11-30 9:0:0", "会议"));
    m_doc.append(row(2, -1, "2024-3-19 00:00:00", "1970-11-11 11:11:11", "工资", 5));
    EXPECT_TRUE(m_grid.syncWithDocument());
    EXPECT_EQ(4u, m_grid.lines({3, 2}).size());
    click(3, 2);
    EXPECT_EQ(0, m_grid.selectedLine()); // the first group header
    EXPECT_EQ(0, m_grid.listSelection({3, 2}));
    EXPECT_EQ(-1, m_grid.listSelection({3, 3}));
    // Enter and Delete on a header do nothing.
    GridFeedback f = m_grid.key(GridKey::Delete);
    EXPECT_FALSE(f.remove);
    EXPECT_FALSE(m_grid.key(GridKey::Enter).open);
    f = m_grid.key(GridKey::Down);
    EXPECT_TRUE(f.consumed);
    EXPECT_EQ(1, m_grid.selectedLine());
    f = m_grid.key(GridKey::Delete);
    // Delete on an entry line is not consumed by the grid. It returns the entry's key in remove.
    EXPECT_FALSE(f.consumed);
    EXPECT_EQ((EntryKey{EntryOrigin::Calendar, 1}), f.remove);
    EXPECT_EQ((EntryKey{EntryOrigin::Calendar, 1}), m_grid.key(GridKey::Enter).open);
    m_grid.key(GridKey::Down);
    m_grid.key(GridKey::Down);
    EXPECT_EQ(3, m_grid.selectedLine());
    // Past the last line: the day below.
    f = m_grid.key(GridKey::Down);
    EXPECT_TRUE(f.consumed);
    EXPECT_TRUE(f.dayChanged);
    EXPECT_EQ(D(2024, 3, 26), *m_grid.selectedDay());
    // The new day starts with no line selected.
    EXPECT_EQ(-1, m_grid.selectedLine());

    // A double-click on a list line opens its entry; on a header nothing.
    EXPECT_EQ(D(2024, 3, 3), m_grid.firstDay()); // from the last row: one week on
    EXPECT_EQ((EntryKey{EntryOrigin::Calendar, 2}), m_grid.listDoubleClick({2, 2}, 3).open);
    EXPECT_FALSE(m_grid.listDoubleClick({2, 2}, 2).open);
    EXPECT_EQ(D(2024, 3, 19), *m_grid.selectedDay());
    EXPECT_EQ(2, m_grid.selectedLine());
    // A right click on another day leaves no line selected there.
    m_grid.rightRelease(150, 70);
    EXPECT_EQ(D(2024, 3, 4), *m_grid.selectedDay());
    EXPECT_EQ(-1, m_grid.selectedLine());
    EXPECT_FALSE(m_grid.key(GridKey::Delete).remove);
}

TEST_F(MonthGrid, RightAndLeftAtTheShownColumns)
{
    click(1, 6); // Saturday 9 March in a middle row
    // Right inside the grid moves from Saturday to the next row's Sunday without scrolling.
    m_grid.key(GridKey::Right);
    EXPECT_EQ(D(2024, 3, 10), *m_grid.selectedDay());
    EXPECT_EQ(D(2024, 2, 25), m_grid.firstDay());
    click(3, 6); // Saturday 23 March in the last row
    // From the last cell, the view jumps so that the week of 24 March becomes the first row. That
    // is four weeks at once, not one.
    GridFeedback f = m_grid.key(GridKey::Right);
    EXPECT_TRUE(f.consumed);
    EXPECT_EQ(D(2024, 3, 24), *m_grid.selectedDay());
    EXPECT_EQ(D(2024, 3, 24), m_grid.firstDay()); // the following Sunday's week is the first row
    // Left from the first cell brings back the week before as the first row, starting 17 March.
    m_grid.key(GridKey::Left);
    EXPECT_EQ(D(2024, 3, 23), *m_grid.selectedDay());
    EXPECT_EQ(D(2024, 3, 17), m_grid.firstDay());

    // The first day stays 17 March, so {0, 4} is Thursday 21 March. Right past the last shown
    // column puts the target day in the top left, as goToDateAndSelect does in this mode.
    m_grid.setDays(5);
    click(0, 4); // Thursday 21 March, the last shown column
    m_grid.key(GridKey::Right);
    EXPECT_EQ(D(2024, 3, 22), *m_grid.selectedDay());
    EXPECT_EQ(D(2024, 3, 22), m_grid.firstDay());
}

TEST_F(MonthGrid, PageKeysMoveByCalendarMonths)
{
    // Page keys move by one calendar month and clamp to the month's last day. 31 January gives 29
    // February in 2024 but 28 February in 2023, and PageUp from 31 March gives 29 February.
    struct
    {
        CalendarDay from;
        GridKey key;
        CalendarDay to;
    } cases[] = {
        {D(2024, 1, 31), GridKey::PageDown, D(2024, 2, 29)},
        {D(2023, 1, 31), GridKey::PageDown, D(2023, 2, 28)},
        {D(2024, 3, 31), GridKey::PageUp, D(2024, 2, 29)},
        {D(2023, 12, 15), GridKey::PageDown, D(2024, 1, 15)},
    };
    for (const auto& c : cases) {
        m_grid.goToDateAndSelect(c.from);
        const GridFeedback f = m_grid.key(c.key);
        EXPECT_FALSE(f.consumed);
        EXPECT_TRUE(f.dayChanged);
        EXPECT_EQ(c.to, *m_grid.selectedDay()) << CalendarTime::atDayStart(c.from).dateText();
        // The keys are not consumed, yet they change the day and always leave it inside the four
        // shown weeks.
        EXPECT_TRUE(m_grid.cellDay({0, 0}) <= c.to && c.to < m_grid.cellDay({3, 6}) + std::chrono::days{1});
    }
}

TEST_F(MonthGrid, WheelAndScrollBarStepByWeeks)
{
    // Each wheel step moves the first day by a week and the position by one, forward for true and
    // back for false.
    EXPECT_TRUE(m_grid.wheel(true).relisted);
    EXPECT_EQ(D(2024, 3, 3), m_grid.firstDay());
    EXPECT_EQ(51, m_grid.scrollPosition());
    m_grid.wheel(false);
    m_grid.wheel(false);
    EXPECT_EQ(D(2024, 2, 18), m_grid.firstDay());
    EXPECT_EQ(49, m_grid.scrollPosition());
    // PageDown on the bar moves one week forward, from 49 to 50, and asks for focus.
    EXPECT_TRUE(m_grid.scrollBar(ScrollBarAction::PageDown).takeFocus);
    EXPECT_EQ(50, m_grid.scrollPosition());
    // ThumbTrack sets the position directly. 53 is three weeks past the start, so the first day
    // becomes 17 March.
    m_grid.scrollBar(ScrollBarAction::ThumbTrack, 53);
    EXPECT_EQ(D(2024, 3, 17), m_grid.firstDay());
    EXPECT_EQ(53, m_grid.scrollPosition());
    // Far from now the stored position leaves the bar's range; the bar clamps.
    m_grid.goToDateAndSelect(D(2030, 1, 1));
    EXPECT_GT(m_grid.scrollPosition(), 100);
    EXPECT_EQ(100, m_grid.scrollBarValue());
}

TEST_F(MonthGrid, NothingMovesPastTheEndsOfTheRange)
{
    // Three million days lands past the end of the range, so the view stays put and nothing is
    // redrawn.
    EXPECT_FALSE(m_grid.goToDateAndSelect(D(2024, 1, 1) + std::chrono::days{3000000}).redraw);

    m_grid.goToDateAndSelect(D(9999, 12, 31)); // a Friday
    EXPECT_EQ(D(9999, 12, 26), m_grid.firstDay());
    // The week from 26 December ends past 31 December 9999, so its Saturday cell is invalid and
    // unpainted, and every move forward from the last day is refused.
    EXPECT_FALSE(m_grid.cellValid({0, 6}));
    EXPECT_FALSE(m_grid.cellPaint({0, 6}).valid);
    EXPECT_FALSE(m_grid.wheel(true).redraw);
    EXPECT_FALSE(m_grid.key(GridKey::Right).consumed);
    EXPECT_FALSE(m_grid.key(GridKey::Down).consumed);
    // x 650, y 70 hits that invalid cell: the press takes no focus and leaves the selection alone.
    EXPECT_FALSE(m_grid.leftPress(650, 70).takeFocus); // the cell past the end
    EXPECT_FALSE(m_grid.key(GridKey::PageDown).dayChanged);
    EXPECT_EQ(D(9999, 12, 31), *m_grid.selectedDay());
    EXPECT_EQ(D(9999, 12, 26), m_grid.firstDay());

    // At 1 January of year 100, every move backward is refused in the same way.
    m_grid.goToDateAndSelect(D(100, 1, 1));
    EXPECT_FALSE(m_grid.key(GridKey::Left).consumed);
    EXPECT_FALSE(m_grid.key(GridKey::Up).consumed);
    EXPECT_FALSE(m_grid.wheel(false).redraw);
    EXPECT_EQ(D(100, 1, 1), *m_grid.selectedDay());
}

TEST_F(MonthGrid, HitsAndRectangles)
{
    // y 20 hits nothing, while y 21 hits row 0. x below 0 still counts as column 0, and x 700 or y
    // 420 is past the grid.
    struct
    {
        int x, y;
        std::optional<GridCell> cell;
    } cases[] = {
        {50, 20, std::nullopt},     {50, 21, GridCell{0, 0}}, {-5, 50, GridCell{0, 0}},
        {699, 419, GridCell{3, 6}}, {50, 420, std::nullopt},  {700, 50, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cell, m_grid.hitTest(c.x, c.y)) << c.x << "," << c.y;
    // With seven columns in 6 pixels, a column is under a pixel wide and every hit misses.
    m_grid.setClientSize(6, 420);
    EXPECT_FALSE(m_grid.hitTest(0, 50));
    // At 705 by 423 the cells stay 100 by 100. paintRect stretches the last cell to the client
    // edges, so the spare pixels are painted too.
    m_grid.setClientSize(705, 423);
    EXPECT_EQ((Rect{600, 320, 700, 420}), m_grid.cellRect({3, 6}));
    EXPECT_EQ((Rect{600, 320, 705, 423}), m_grid.paintRect({3, 6}));

    m_doc.append(row(1, 2, "2024-3-15 9:0:0", "1979-11-30 9:0:0", "会议"));
    m_grid.refresh();
    // The list sits 3 pixels in from the cell's left, 2 from its right and 14 below its top, so
    // 234 for a cell starting at 220. Two lines of 20 pixels give a height of 40; a cell with no
    // lines gets a list of zero height.
    EXPECT_EQ((Rect{503, 234, 598, 274}), m_grid.listRect({2, 5}));
    EXPECT_EQ((Rect{3, 34, 98, 34}), m_grid.listRect({0, 0}));

    // Today and selected: the selection fill starts below the today rows.
    click(2, 5);
    const CellPaint p = m_grid.cellPaint({2, 5});
    EXPECT_TRUE(p.today && p.selected && p.hasLines && p.dayBold);
    ASSERT_EQ(10u, p.fills.size()); // 8 today rows, selection, yellow box
    // The today rows run upward from y 234 to 227 and ramp from blueRamp(0) to blueRamp(42). The
    // selection fill starts at 235, just below them. The yellow box is 15 wide in the cell's top
    // right corner.
    EXPECT_EQ((Rect{500, 234, 600, 235}), p.fills[0].rect);
    EXPECT_EQ(blueRamp(0), p.fills[0].colour);
    EXPECT_EQ((Rect{500, 227, 600, 228}), p.fills[7].rect);
    EXPECT_EQ(blueRamp(42), p.fills[7].colour);
    EXPECT_EQ((Rect{500, 235, 600, 320}), p.fills[8].rect);
    EXPECT_EQ(blueRamp(0), p.fills[8].colour);
    EXPECT_EQ((Rect{585, 220, 600, 233}), p.fills[9].rect);
    EXPECT_EQ((Rgb{255, 255, 100}), p.fills[9].colour);
    EXPECT_FALSE(p.monthLabel);
    // Cell {0, 0}, 25 February, carries the month label. Its first fill is the grey of a shaded
    // day.
    EXPECT_TRUE(m_grid.cellPaint({0, 0}).monthLabel);
    EXPECT_EQ((Rgb{235, 235, 235}), m_grid.cellPaint({0, 0}).fills.front().colour);
}
