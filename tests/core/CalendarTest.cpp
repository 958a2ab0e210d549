// Calendar records: time texts, the entry list, and the commands that write
// the Calendar table and diary notes, on cabinets built from SQL.

#include "core/calendar/CCalendarDoc.h"
#include "core/calendar/CalendarCommands.h"
#include "core/store/Cabinet.h"
#include "core/tree/TreeOps.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace morvia;
using morvia::test::TempDir;

namespace {

// Parses a time and records a non-fatal failure if it is invalid, but still returns the result so
// the calling test goes on and reports its own mismatches.
CalendarTime T(const char* text)
{
    CalendarTime t = CalendarTime::parse(text);
    EXPECT_TRUE(t.valid()) << text;
    return t;
}

// Builds a day through makeDay; an impossible date records a non-fatal failure and returns the
// default-constructed day.
CalendarDay D(int y, int m, int d)
{
    CalendarDay day;
    EXPECT_TRUE(makeDay(y, m, d, day));
    return day;
}

// Each test gets a fresh cabinet file in its own temporary directory; m_doc starts empty and holds
// entries only after a test calls load.
class CalendarCabinet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creating and opening the file must both succeed or the test stops here; the lambda
        // discards any messages that open reports.
        ASSERT_TRUE(createCabinetFile(m_dir.file("c.fly")));
        ASSERT_TRUE(m_cabinet.open(m_dir.file("c.fly"), [](const std::string&) {}));
    }
    // Runs a statement and ignores its result; used for schema changes, triggers and transaction
    // checks.
    void sql(const std::string& text) { m_cabinet.db().runStatement(text); }
    // Text columns hold the cabinet's encoding: titles are bound, never spliced.
    void addRow(int64_t id, const std::string& title, const char* start, const char* due, int64_t complate,
                int64_t priority)
    {
        // Start and due are bound raw, so the stored text is exactly what the test wrote: padded,
        // unpadded, date-only or unreadable forms all reach the loader unchanged.
        m_cabinet.db().runStatement("insert into Calendar (ID, Title, StartTime, DueTime, "
                                    "Complate, Priority) values (?, ?, ?, ?, ?, ?)",
                                    {SqlValue(id), SqlValue::text(title), SqlValue::raw(start), SqlValue::raw(due),
                                     SqlValue(complate), SqlValue(priority)});
    }
    void addNode(int id, const std::string& title, int parent, int type, const char* created, const char* marked)
    {
        // SynId and Turn are fixed at 0. MarkTime is what the loader takes as a diary note's due;
        // node 7 below is marked 2009-11-06 08:00:00 and loads with that due.
        m_cabinet.db().runStatement("insert into TTree (NodeId, Title, ParentId, Type, CreateTime, SynId, Turn, "
                                    "MarkTime) values (?, ?, ?, ?, ?, 0, 0, ?)",
                                    {SqlValue(id), SqlValue::text(title), SqlValue(parent), SqlValue(type),
                                     SqlValue::raw(created), SqlValue::raw(marked)});
        // Gives the node its TContent row, which the delete test later checks is still there.
        m_cabinet.insertContentRow(id);
    }
    int scalar(const std::string& text) { return m_cabinet.db().runScalar(text); }
    // A NULL first column comes back as "<null>", so an empty string and a NULL can be told apart.
    std::string text(const std::string& query)
    {
        CppSQLite3Query q = m_cabinet.db().runQuery(query);
        return q.stringOr(0, "<null>");
    }
    // Records the columns each update of Calendar names (as a sorted set: the
    // firing order of triggers says nothing about the statement).
    void logUpdatedColumns()
    {
        // One trigger per column. An "after update of" trigger fires whenever the UPDATE's SET
        // names that column, even if the value does not change, so the log shows which columns a
        // command wrote, not which ones changed.
        sql("create table Log (Col text)");
        for (const char* col : {"Title", "StartTime", "DueTime", "Complate", "Priority"})
            sql(std::string("create trigger log") + col + " after update of " + col
                + " on Calendar begin insert into Log values ('" + col + "'); end;");
    }
    std::vector<std::string> loggedColumns()
    {
        std::vector<std::string> cols;
        CppSQLite3Query q = m_cabinet.db().runQuery("select Col from Log order by rowid");
        for (; !q.atEnd(); q.advance())
            cols.push_back(q.stringOr(0));
        // Clearing the log makes each call report only the updates since the previous call.
        sql("delete from Log");
        std::sort(cols.begin(), cols.end());
        return cols;
    }
    // A BEFORE trigger that raises abort makes every statement of that event on that table fail,
    // which forces the command under test down its failure path.
    void refuse(const char* event, const char* table)
    {
        sql(std::string("create trigger refuse_") + event + "_" + table + " before " + event + " on " + table
            + " begin select raise(abort, 'refused'); end;");
    }

    TempDir m_dir;
    Cabinet m_cabinet;
    CCalendarDoc m_doc;
    // The fixed "now", 2024-03-15 21:05:09, supplies default form times, "today" and diary stamps.
    const CalendarTime m_now = CalendarTime(D(2024, 3, 15), 21, 5, 9);
};

} // namespace

TEST(CalendarTimeText, ReadsTheStoredFormsOnly)
{
    // The cases accept padded and unpadded fields, a date alone (read as midnight), and
    // surrounding spaces. They reject impossible dates (2009-2-30, 29 February in a non-leap
    // year), hour 25, minute 60, missing seconds, other separators, a trailing suffix, a
    // three-digit month, and years outside four digits.
    struct
    {
        const char* text;
        const char* unpadded; // "" = invalid
    } cases[] = {
        {"2009-11-5 9:3:0", "2009-11-5 9:3:0"},
        {"2009-11-05 09:03:00", "2009-11-5 9:3:0"},
        {"2009-11-5 00:00:00", "2009-11-5 0:0:0"},
        {"2009-11-5", "2009-11-5 0:0:0"},
        {"1970-11-11 11:11:11", "1970-11-11 11:11:11"},
        {" 2008-2-29 23:59:59 ", "2008-2-29 23:59:59"},
        {"2009-2-30", ""},
        {"2009-2-29 1:0:0", ""},
        {"2009-11-5 25:0:0", ""},
        {"2009-11-5 9:60:0", ""},
        {"2009-11-5 9:3", ""},
        {"2009-11-5T9:3:0", ""},
        {"2009/11/5", ""},
        {"2009-11-5 9:3:0 PM", ""},
        {"2009-011-5", ""},
        {"99-1-1", ""},
        {"10000-1-1", ""},
        {"", ""},
        {"下午", ""},
    };
    for (const auto& c : cases) {
        const CalendarTime t = CalendarTime::parse(c.text);
        // An expected text that is non-empty means the parse must be valid; an invalid time must
        // also give an empty unpadded text.
        EXPECT_EQ(*c.unpadded != 0, t.valid()) << c.text;
        EXPECT_EQ(c.unpadded, t.unpaddedText()) << c.text;
    }
    const CalendarTime t = T("2009-11-05 09:03:00");
    // The day-start form mixes styles: the date is unpadded but the time is the padded 00:00:00.
    EXPECT_EQ("2009-11-5 00:00:00", t.dayStartText());
    EXPECT_EQ("2009-11-5", t.dateText());
    EXPECT_EQ("2009-11-05 09:03:00", t.paddedText());
    EXPECT_EQ("09:03", t.hourMinuteText());
}

// When the target month is shorter, the day clamps to its last day. For example, 31 January plus
// one month is 29 February in 2024 and 28 February in 2023. Steps also cross year boundaries in
// both directions.
TEST(CalendarTimeText, MonthStepsKeepTheDayOrTakeTheMonthsLast)
{
    struct
    {
        CalendarDay from;
        int months;
        CalendarDay to;
    } cases[] = {
        {D(2024, 1, 31), 1, D(2024, 2, 29)},   {D(2023, 1, 31), 1, D(2023, 2, 28)},
        {D(2024, 3, 31), -1, D(2024, 2, 29)},  {D(2023, 12, 15), 1, D(2024, 1, 15)},
        {D(2024, 1, 15), -1, D(2023, 12, 15)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.to, addMonths(c.from, c.months)) << CalendarTime::atDayStart(c.from).dateText();
}

TEST_F(CalendarCabinet, LoadsRowsByStartTextThenNodesByCreateTime)
{
    // Text order: "2009-11-10" sorts before "2009-11-5".
    addRow(1, "任务", "2009-11-5 9:3:0", "2010-1-2 8:0:0", 40, 3);
    addRow(2, "日程", "2009-11-10 8:0:0", "1979-11-30 8:0:0", 0, 1);
    addRow(3, "二〇〇〇", "2009-11-6 8:0:0", "2000-12-31 8:0:0", 0, 2);
    addRow(4, "工资", "2009-11-7 00:00:00", "1970-11-11 11:11:11", 50, -1);
    addRow(5, "吃饭", "2009-11-8", "1970-11-11 11:11:11", 20, -2);
    addRow(6, "零", "2009-11-9 1:0:0", "2010-1-1 1:0:0", 0, 0);
    addRow(7, "负三", "garbage", "2010-1-1 1:0:0", 0, -3);
    // Both values exceed 32 bits: the completion keeps its 64-bit value, while the priority loads
    // clamped to the largest int.
    addRow(8, "过大", "2009-11-9 2:0:0", "2010-1-1 1:0:0", 4294967297LL, 4294967297LL);
    // Parent -1 with type 4 loads as a diary note; node 9, parent 0 type 2, loads as a document.
    addNode(7, "日记", -1, 4, "2009-11-05 20:00:00", "2009-11-06 08:00:00");
    addNode(9, "目录", 0, 2, "2009-11-01 10:00:00", "2009-11-01 10:00:00");

    // Rows come first, sorted by StartTime as text: 2, 1, 3, 4, 5, 6, 8, then 7, whose "garbage"
    // sorts after every text beginning with "2". The nodes follow by CreateTime, so node 9 (1
    // November) comes before node 7 (5 November).
    const CalendarLoadResult r = m_doc.load(m_cabinet);
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.complete);
    // The fixture's cabinet already has a Calendar table, so loading creates none.
    EXPECT_FALSE(r.createdTable);
    struct
    {
        EntryOrigin origin;
        int64_t id;
        EntryKind kind;
        int priority;
    } expected[] = {
        {EntryOrigin::Calendar, 2, EntryKind::Appointment, 1},
        {EntryOrigin::Calendar, 1, EntryKind::Task, 3},
        {EntryOrigin::Calendar, 3, EntryKind::Appointment, 2}, // due year 2000
        {EntryOrigin::Calendar, 4, EntryKind::Income, -1},
        {EntryOrigin::Calendar, 5, EntryKind::Expense, -2},
        {EntryOrigin::Calendar, 6, EntryKind::Unknown, 0},
        {EntryOrigin::Calendar, 8, EntryKind::Task, std::numeric_limits<int>::max()},
        {EntryOrigin::Calendar, 7, EntryKind::Unknown, -3}, // "garbage" sorts last
        {EntryOrigin::Document, 9, EntryKind::Document, -4},
        {EntryOrigin::Document, 7, EntryKind::Diary, -3},
    };
    const auto& entries = m_doc.entries();
    // Stops before indexing if the count differs.
    ASSERT_EQ(std::size(expected), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(expected[i].origin, entries[i].key.origin) << i;
        EXPECT_EQ(expected[i].id, entries[i].key.id) << i;
        EXPECT_EQ(expected[i].kind, entries[i].kind) << i;
        EXPECT_EQ(expected[i].priority, entries[i].priority) << i;
    }
    EXPECT_EQ("任务", entries[1].title);
    EXPECT_EQ(4294967297LL, entries[6].complate);
    EXPECT_FALSE(entries[7].start.valid()); // an unreadable time lies on no day
    // The diary's due is its MarkTime, read from the padded form.
    EXPECT_EQ(T("2009-11-6 8:0:0"), entries[9].due);

    // The stored row with Priority -3 and ID 7 is not the diary node 7.
    const EntryKey row7{EntryOrigin::Calendar, 7};
    // A Calendar row of no known kind has no dialog to open but can be deleted at once. A document
    // entry opens its node, and deleting it needs confirmation first.
    EXPECT_EQ(EntryAction::Nothing, openAction(m_doc, row7));
    EXPECT_EQ(EntryAction::DeleteRow, deleteAction(m_doc, row7));
    EXPECT_EQ(EntryAction::OpenNode, openAction(m_doc, {EntryOrigin::Document, 7}));
    EXPECT_EQ(EntryAction::ConfirmDeleteNode, deleteAction(m_doc, {EntryOrigin::Document, 7}));
    EXPECT_EQ(EntryAction::Nothing, openAction(m_doc, {EntryOrigin::Calendar, 6}));
    EXPECT_EQ(EntryAction::TaskDialog, openAction(m_doc, {EntryOrigin::Calendar, 3}));
    // Due in 2000: the dialog opens it as an appointment (the grid still shows its completion).
    EXPECT_TRUE(taskFormFor(m_doc, {EntryOrigin::Calendar, 3}, m_now)->appointment);
    EXPECT_FALSE(taskFormFor(m_doc, {EntryOrigin::Calendar, 1}, m_now)->appointment);
    EXPECT_EQ(EntryAction::MoneyDialog, openAction(m_doc, {EntryOrigin::Calendar, 5}));

    // Deleting the row touches only Calendar. The node with the same number keeps its TTree and
    // TContent rows, and the document drops only the Calendar key.
    const CommandResult d = deleteCalendarRow(m_cabinet, m_doc, row7);
    EXPECT_EQ(CommandStatus::Done, d.status);
    EXPECT_EQ("删除成功！", d.notice);
    EXPECT_EQ(0, scalar("select count(*) from Calendar where ID=7"));
    EXPECT_EQ(1, scalar("select count(*) from TTree where NodeId=7"));
    EXPECT_EQ(1, scalar("select count(*) from TContent where NodeId=7"));
    EXPECT_EQ(nullptr, m_doc.find(row7));
    ASSERT_NE(nullptr, m_doc.find({EntryOrigin::Document, 7}));
    // A request that outlived the entry hits nothing.
    EXPECT_EQ(CommandStatus::Stale, deleteCalendarRow(m_cabinet, m_doc, row7).status);
    EXPECT_EQ(EntryAction::Nothing, deleteAction(m_doc, row7));
}

TEST_F(CalendarCabinet, MissingTableIsCreatedAndNodesStillLoad)
{
    // Dropping the table makes load create it again while still reading the tree.
    sql("drop table Calendar");
    NewNode n;
    n.title = "文档";
    // A node with only a title set loads as a document entry.
    m_cabinet.newNode(n);
    CalendarLoadResult r = m_doc.load(m_cabinet);
    EXPECT_TRUE(r.createdTable);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(1, scalar("select count(*) from sqlite_master where name='Calendar'"));
    ASSERT_EQ(1u, m_doc.entries().size());
    EXPECT_EQ(EntryKind::Document, m_doc.entries()[0].kind);

    // A second load finds the table and reports no creation. It also rebuilds the entry list
    // rather than appending to it, so the count stays at one.
    r = m_doc.load(m_cabinet);
    EXPECT_FALSE(r.createdTable);
    EXPECT_EQ(1u, m_doc.entries().size());
}

TEST_F(CalendarCabinet, PartialLoadKeepsWhatItReadAndSaysSo)
{
    addRow(1, "a", "2009-11-5 9:3:0", "1979-11-30 9:3:0", 0, 1);
    // Without TTree, reading the nodes fails after the rows were read. Load then reports itself
    // incomplete, fills both the notice and the error, and keeps the row it read.
    sql("drop table TTree");
    const CalendarLoadResult r = m_doc.load(m_cabinet);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.notice.empty());
    EXPECT_FALSE(r.error.empty());
    ASSERT_EQ(1u, m_doc.entries().size());
    EXPECT_EQ("a", m_doc.entries()[0].title);
}

TEST_F(CalendarCabinet, AddTaskWritesTheUnpaddedFormsAndReadsTheId)
{
    // Loading before any row exists leaves the document empty; the rows below are written behind
    // its back.
    m_doc.load(m_cabinet);
    // Inserting and deleting row 41 empties the table but advances the AUTOINCREMENT sequence.
    addRow(41, "old", "2009-1-1 0:0:0", "1979-11-30 0:0:0", 0, 1);
    sql("delete from Calendar");

    // For a selected day, the new form takes that day with now's time of day (21:5:9), the
    // appointment box ticked and priority 1.
    TaskForm form = newTaskForm(D(2009, 11, 5), m_now);
    EXPECT_EQ(T("2009-11-5 21:5:9"), form.start);
    EXPECT_TRUE(form.appointment);
    EXPECT_EQ(1, form.priority);
    form.start = T("2009-11-5 9:3:0");
    form.due = T("2009-12-1 18:30:0"); // ignored but for its time of day: the box is ticked
    // The quote, percent sign and markup show the title is stored literally.
    form.title = "会议'%<b>";
    form.completion = 0;

    const CommandResult r = addTask(m_cabinet, m_doc, form);
    EXPECT_EQ(CommandStatus::Done, r.status);
    EXPECT_EQ("添加成功！", r.notice);
    ASSERT_TRUE(r.key);
    EXPECT_EQ(42, r.key->id); // AUTOINCREMENT: after the deleted 41
    CppSQLite3Query q =
        m_cabinet.db().runQuery("select Title, StartTime, DueTime, Complate, Priority from Calendar where ID=42");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ("会议'%<b>", q.stringOr(0));
    // The start is written in the unpadded form. The due is written as 1979-11-30 with only the
    // form's time of day, 18:30:0.
    EXPECT_STREQ("2009-11-5 9:3:0", q.text(1));
    EXPECT_STREQ("1979-11-30 18:30:0", q.text(2));
    // The -1 defaults tell a NULL apart from a stored 0 or 1.
    EXPECT_EQ(0, q.intOr(3, -1));
    EXPECT_EQ(1, q.intOr(4, -1));
    // Releases the query before the document reads the table again.
    q.release();

    // The entry equals what a reload reads.
    const CalendarEntry added = *m_doc.find(*r.key);
    m_doc.load(m_cabinet);
    const CalendarEntry& loaded = *m_doc.find(*r.key);
    EXPECT_EQ(loaded.title, added.title);
    EXPECT_EQ(loaded.start, added.start);
    EXPECT_EQ(loaded.due, added.due);
    EXPECT_EQ(EntryKind::Appointment, added.kind);

    // Reopened: the box is ticked (the appointment's due pickers disabled).
    const auto shown = taskFormFor(m_doc, *r.key, m_now);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->appointment);
    EXPECT_EQ(T("2009-11-5 9:3:0"), shown->start);

    form.title.clear();
    // An empty title writes nothing and reports Nothing, so the table still holds only the row
    // added above.
    EXPECT_EQ(CommandStatus::Nothing, addTask(m_cabinet, m_doc, form).status);
    EXPECT_EQ(1, scalar("select count(*) from Calendar"));
}

TEST_F(CalendarCabinet, EditWritesTheAlwaysColumnsAndOnlyChangedOnes)
{
    // Priority 7 and completion 150 lie outside what the form's controls offer.
    addRow(1, "任务", "2009-11-5 9:3:0", "2010-1-2 8:0:0", 150, 7);
    addRow(2, "工资", "2009-11-7 00:00:00", "1970-11-11 11:11:11", 50, -1);
    logUpdatedColumns();
    m_doc.load(m_cabinet);
    const EntryKey task{EntryOrigin::Calendar, 1}, income{EntryOrigin::Calendar, 2};

    // An out-of-range priority and completion show as they are and stay.
    const TaskForm shown = *taskFormFor(m_doc, task, m_now);
    EXPECT_FALSE(shown.appointment);
    // Priority 7 has no place in the priority list, so its index is -1.
    EXPECT_EQ(-1, priorityListIndex(shown.priority));
    TaskForm accepted = shown;
    // With no list selection (-1), the old priority is kept.
    accepted.priority = priorityFromList(-1, shown.priority);
    accepted.completion = readWholeNumber("150");
    accepted.title = "任务 '100%'";
    // StartTime and DueTime are written on every edit. Title, Complate and Priority are written
    // only when they change, so here the unchanged 7 and 150 are not written.
    EXPECT_EQ(CommandStatus::Done, editTask(m_cabinet, m_doc, task, shown, accepted).status);
    EXPECT_EQ((std::vector<std::string>{"DueTime", "StartTime", "Title"}), loggedColumns());
    EXPECT_EQ("任务 '100%'", text("select Title from Calendar where ID=1"));
    EXPECT_EQ(7, scalar("select Priority from Calendar where ID=1"));
    EXPECT_EQ(150, scalar("select Complate from Calendar where ID=1"));

    // Ticking "这是日程" makes it an appointment due 30 November 1979.
    TaskForm second = *taskFormFor(m_doc, task, m_now);
    TaskForm changed = second;
    changed.appointment = true;
    // List index 4 maps to priority 5, as the reloaded entry shows below.
    changed.priority = priorityFromList(4, second.priority);
    changed.completion = 60;
    EXPECT_EQ(CommandStatus::Done, editTask(m_cabinet, m_doc, task, second, changed).status);
    EXPECT_EQ((std::vector<std::string>{"Complate", "DueTime", "Priority", "StartTime"}), loggedColumns());
    // The due keeps its time of day, 8:0:0, but moves to the appointment date.
    EXPECT_EQ("1979-11-30 8:0:0", text("select DueTime from Calendar where ID=1"));
    EXPECT_EQ(EntryKind::Appointment, m_doc.find(task)->kind);
    EXPECT_EQ(5, m_doc.find(task)->priority);

    // An income edited without changes: the date alone is written again.
    const MoneyForm money = *moneyFormFor(m_doc, income, m_now);
    EXPECT_EQ(D(2009, 11, 7), money.day);
    // Priority -1 (income) is money kind index 0.
    EXPECT_EQ(0, moneyKindIndex(money.priority));
    // Even with identical forms the date is written again, now as the date alone, where addMoney
    // writes it with 00:00:00.
    EXPECT_EQ(CommandStatus::Done, editMoney(m_cabinet, m_doc, income, money, money).status);
    EXPECT_EQ((std::vector<std::string>{"StartTime"}), loggedColumns());
    EXPECT_EQ("2009-11-7", text("select StartTime from Calendar where ID=2"));

    MoneyForm expense = money;
    expense.priority = moneyKindPriority(1);
    expense.amount = readWholeNumber("123456"); // typed above the stepper's 10000
    expense.reason = "收到还款";
    EXPECT_EQ(CommandStatus::Done, editMoney(m_cabinet, m_doc, income, money, expense).status);
    // A change of amount, kind and reason writes Complate, Priority and Title along with
    // StartTime.
    EXPECT_EQ((std::vector<std::string>{"Complate", "Priority", "StartTime", "Title"}), loggedColumns());
    EXPECT_EQ(123456, scalar("select Complate from Calendar where ID=2"));
    EXPECT_EQ(EntryKind::Expense, m_doc.find(income)->kind);

    // A kind mismatch or a stale key writes nothing.
    EXPECT_EQ(CommandStatus::Stale, editTask(m_cabinet, m_doc, income, shown, accepted).status);
    EXPECT_EQ(CommandStatus::Stale, editMoney(m_cabinet, m_doc, {EntryOrigin::Calendar, 99}, money, money).status);
    EXPECT_TRUE(loggedColumns().empty());
}

TEST_F(CalendarCabinet, AddMoneyForms)
{
    m_doc.load(m_cabinet);
    // With no day selected, the form takes today from now and defaults to income.
    MoneyForm form = newMoneyForm(std::nullopt, m_now);
    EXPECT_EQ(D(2024, 3, 15), form.day); // no day selected: today
    EXPECT_EQ(kIncomePriority, form.priority);
    form.day = D(2009, 11, 5);
    form.reason = "借给'小李'";
    form.priority = kExpensePriority;
    // A number too large for 64 bits is read as the largest int64, as the stored Complate
    // confirms.
    form.amount = readWholeNumber("99999999999999999999");
    const CommandResult r = addMoney(m_cabinet, m_doc, form);
    EXPECT_EQ(CommandStatus::Done, r.status);
    // A successful money add returns no notice, unlike addTask.
    EXPECT_EQ("", r.notice);
    CppSQLite3Query q = m_cabinet.db().runQuery("select Title, StartTime, DueTime, Complate, Priority from Calendar");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ("借给'小李'", q.stringOr(0));
    // The start is the day with a padded midnight. The due is the fixed 1970-11-11 11:11:11 that
    // also marks the income and expense rows loaded earlier.
    EXPECT_STREQ("2009-11-5 00:00:00", q.text(1));
    EXPECT_STREQ("1970-11-11 11:11:11", q.text(2));
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), q.int64Or(3, 0));
    EXPECT_EQ(-2, q.intOr(4, 0));
    q.release();
    EXPECT_EQ(EntryKind::Expense, m_doc.find(*r.key)->kind);

    form.reason.clear();
    // An empty reason writes nothing.
    EXPECT_EQ(CommandStatus::Nothing, addMoney(m_cabinet, m_doc, form).status);
}

TEST_F(CalendarCabinet, FailuresAreReportedAndChangeNothing)
{
    addRow(1, "任务", "2009-11-5 9:3:0", "2010-1-2 8:0:0", 10, 3);
    m_doc.load(m_cabinet);
    const EntryKey task{EntryOrigin::Calendar, 1};
    // Every insert, update and delete on Calendar and every insert into TTree now aborts.
    refuse("insert", "Calendar");
    refuse("update", "Calendar");
    refuse("delete", "Calendar");
    refuse("insert", "TTree");

    TaskForm form = newTaskForm(D(2009, 11, 5), m_now);
    form.title = "x";
    CommandResult r = addTask(m_cabinet, m_doc, form);
    EXPECT_EQ(CommandStatus::Failed, r.status);
    EXPECT_EQ("添加失败！", r.notice);

    MoneyForm money = newMoneyForm(D(2009, 11, 5), m_now);
    money.reason = "吃饭";
    r = addMoney(m_cabinet, m_doc, money);
    EXPECT_EQ(CommandStatus::Failed, r.status);
    EXPECT_EQ("添加失败！", r.notice);

    const TaskForm shown = *taskFormFor(m_doc, task, m_now);
    TaskForm accepted = shown;
    accepted.title = "新";
    r = editTask(m_cabinet, m_doc, task, shown, accepted);
    EXPECT_EQ(CommandStatus::Failed, r.status);
    EXPECT_EQ("修改失败！", r.notice);
    // A failed edit leaves the document's entry as it was.
    EXPECT_EQ("任务", m_doc.find(task)->title);

    r = deleteCalendarRow(m_cabinet, m_doc, task);
    EXPECT_EQ(CommandStatus::Failed, r.status);
    EXPECT_EQ("删除失败！", r.notice);
    // A failed delete keeps the entry in the document.
    EXPECT_NE(nullptr, m_doc.find(task));

    DiaryForm diary;
    diary.title = diaryTitle(m_now);
    r = addDiary(m_cabinet, m_doc, diary, D(2009, 11, 5), m_now);
    EXPECT_EQ(CommandStatus::Failed, r.status);
    EXPECT_EQ("添加失败！", r.notice);
    // When the node insert fails, no content row is left behind on its own.
    EXPECT_EQ(0, scalar("select count(*) from TContent"));

    // After all five failures the document and the table still hold just the one task.
    EXPECT_EQ(1u, m_doc.entries().size());
    EXPECT_EQ(1, scalar("select count(*) from Calendar"));
    // No transaction is left open behind a failure.
    sql("begin transaction");
    sql("commit transaction");
}

TEST_F(CalendarCabinet, DiaryNoteIsANodeOfNoFolderStampedWithItsDay)
{
    NewNode folder;
    folder.title = "目录";
    folder.type = NodeType::Folder;
    // The folder becomes node 1, so the diary note gets number 2.
    m_cabinet.newNode(folder);
    m_doc.load(m_cabinet);

    // The default title ends with now's padded time of day.
    EXPECT_EQ("日记/记事--21:05:09", diaryTitle(m_now));
    DiaryForm form;
    form.title = diaryTitle(m_now) + " '%";
    form.author = "作者";
    form.keyword = "关键字";
    form.fileType = 2;
    form.templateId = 1;
    const CommandResult r = addDiary(m_cabinet, m_doc, form, D(2009, 11, 5), m_now);
    EXPECT_EQ(CommandStatus::Done, r.status);
    ASSERT_TRUE(r.key);
    EXPECT_EQ((EntryKey{EntryOrigin::Document, 2}), *r.key);
    CppSQLite3Query q = m_cabinet.db().runQuery("select Title, ParentId, Type, Turn, SynId, CreateTime, MarkTime, "
                                                "Author, Keyword, FileType, Template from TTree where NodeId=2");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(form.title, q.stringOr(0));
    // ParentId -1 places the note in no folder. The defaults of 9 show that Turn and SynId are
    // stored as 0, not NULL.
    EXPECT_EQ(-1, q.intOr(1, 0));
    EXPECT_EQ(4, q.intOr(2, 0));
    EXPECT_EQ(0, q.intOr(3, 9));
    EXPECT_EQ(0, q.intOr(4, 9));
    // Create and mark times are the selected day plus now's time of day, in the padded form.
    EXPECT_STREQ("2009-11-05 21:05:09", q.text(5));
    EXPECT_STREQ("2009-11-05 21:05:09", q.text(6));
    EXPECT_EQ("作者", q.stringOr(7));
    EXPECT_EQ("关键字", q.stringOr(8));
    EXPECT_EQ(2, q.intOr(9, 0));
    EXPECT_EQ(1, q.intOr(10, 0));
    q.release();
    // The note gets a content row holding an empty text, not NULL.
    EXPECT_EQ("", text("select Content from TContent where NodeId=2"));
    const CalendarEntry* e = m_doc.find(*r.key);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(EntryKind::Diary, e->kind);
    // The entry's start is the stamped day and time.
    EXPECT_EQ(T("2009-11-5 21:5:9"), e->start);
    // The tree shows no diary notes.
    for (const TreeNode& n : loadTree(m_cabinet))
        EXPECT_NE(2, n.nodeId);

    // With no day selected the note belongs to today.
    const CommandResult today = addDiary(m_cabinet, m_doc, form, std::nullopt, m_now);
    EXPECT_EQ("2024-03-15 21:05:09", text("select CreateTime from TTree where NodeId=3"));

    // Deleting a document entry removes it only once the node went.
    EXPECT_EQ(EntryAction::ConfirmDeleteNode, deleteAction(m_doc, *today.key));
    // Deleting the node changes the cabinet only; the document keeps the entry until nodeDeleted
    // is told.
    ASSERT_EQ(DeleteResult::Deleted, deleteNode(m_cabinet, 3, [](const std::string&) {}));
    nodeDeleted(m_doc, 3);
    EXPECT_EQ(nullptr, m_doc.find(*today.key));

    form.title.clear();
    // An empty title adds no note.
    EXPECT_EQ(CommandStatus::Nothing, addDiary(m_cabinet, m_doc, form, std::nullopt, m_now).status);
}
