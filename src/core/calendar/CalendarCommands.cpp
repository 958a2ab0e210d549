/*
 * Turns what the calendar dialogs show and accept into writes to the Calendar table, and keeps
 * CCalendarDoc in step. Each add or edit builds the new entry first, writes it under the cabinet
 * lock, turns a CppSQLite3Exception into Failed, and only after a successful write appends or
 * replaces the entry in the list, so the list never shows an unwritten change. Edits first look
 * the entry up by key (Stale when it is gone or of another kind), always write the start time, and
 * add the other columns only when the accepted form differs from the shown one. Diary notes go
 * through Cabinet::newNode; deleting a document entry is left to the tree panel.
 */
#include "core/calendar/CalendarCommands.h"

#include "core/store/Cabinet.h"
#include "core/store/CppSQLite3Exception.h"
#include "core/store/Transaction.h"
#include "core/text/Escape.h"
#include "core/text/Number.h"
#include "core/tree/TreeOps.h"

#include <limits>

namespace morvia {

namespace {

constexpr const char* kAdded = "添加成功！";
constexpr const char* kAddFailed = "添加失败！";
constexpr const char* kEditFailed = "修改失败！";
constexpr const char* kDeleted = "删除成功！";
constexpr const char* kDeleteFailed = "删除失败！";

CalendarDay dayOrToday(std::optional<CalendarDay> day, const CalendarTime& now)
{
    // No day given, or one isValidDay rejects, falls back to now's day.
    return day && isValidDay(*day) ? *day : now.day();
}

CalendarTime orNow(const CalendarTime& t, const CalendarTime& now)
{
    return t.valid() ? t : now;
}

CalendarDay appointmentDueDay()
{
    CalendarDay d;
    // The fixed due day every appointment is stored with; taskFormFor ticks the appointment box
    // when a stored due lies on it.
    makeDay(kAppointmentDueYear, kAppointmentDueMonth, kAppointmentDueDay, d);
    return d;
}

CommandResult result(CommandStatus status, std::string notice = {}, std::optional<EntryKey> key = std::nullopt)
{
    return {status, std::move(notice), key};
}

// Inserts one Calendar row and reads its ID back in the same hold of the lock.
int64_t insertRow(Cabinet& cabinet, const std::string& title, const std::string& start, const std::string& due,
                  int64_t complate, int priority)
{
    std::lock_guard guard(cabinet.lock());
    CppSQLite3DB& db = cabinet.db();
    // One transaction, so that a failed read of the ID leaves no row behind
    // that the list does not show.
    Transaction t(db);
    db.runStatement(
        "insert into Calendar (Title, StartTime, DueTime, Complate, Priority) values "
        "(?, ?, ?, ?, ?)",
        {SqlValue::text(title), SqlValue::raw(start), SqlValue::raw(due), SqlValue(complate), SqlValue(priority)});
    int64_t id = 0;
    {
        // The new row's ID is read as the largest ID in the table, inside the same transaction and
        // lock hold as the insert.
        CppSQLite3Query q = db.runQuery("select ID from Calendar order by ID desc limit 1;");
        if (q.atEnd())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "the new calendar row is missing");
        id = q.int64Or(0, 0);
    }
    // Committed only after the ID was read.
    t.commit();
    return id;
}

// One update of the row, columns in the given order; true when the row was there.
struct Update
{
    std::string sets;
    std::vector<SqlValue> values;
    void add(const char* column, SqlValue v)
    {
        // Builds "A=?, B=?" in call order, with values pushed in the same order so each value
        // lines up with its placeholder.
        if (!sets.empty())
            sets += ", ";
        sets += column;
        sets += "=?";
        values.push_back(std::move(v));
    }
    bool run(Cabinet& cabinet, int64_t id)
    {
        // The id goes last, matching the trailing "where ID=?".
        values.emplace_back(id);
        std::lock_guard guard(cabinet.lock());
        // A count of 0 means no row had this ID; callers report that as Failed.
        return cabinet.db().runStatement("update Calendar set " + sets + " where ID=?", values) > 0;
    }
};

const CalendarEntry* rowEntry(const CCalendarDoc& doc, const EntryKey& key)
{
    // Only Calendar-origin keys name a stored row; document entries give nullptr here.
    return key.origin == EntryOrigin::Calendar ? doc.find(key) : nullptr;
}

} // namespace

const std::array<const char*, 8> kMoneyReasons = {"吃饭", "坐车", "交费", "工资", "借入", "还给", "借给", "收到还款"};
const std::array<const char*, 2> kMoneyKinds = {"收入", "支出"};

CalendarTime TaskForm::writtenDue() const
{
    // An appointment keeps the picked time of day but moves onto the fixed appointment day.
    return appointment ? due.onDay(appointmentDueDay()) : due;
}

TaskForm newTaskForm(std::optional<CalendarDay> day, const CalendarTime& now)
{
    TaskForm f;
    // The chosen day at now's time of day; due starts equal to start.
    f.start = now.onDay(dayOrToday(day, now));
    f.due = f.start;
    return f;
}

std::optional<TaskForm> taskFormFor(const CCalendarDoc& doc, const EntryKey& key, const CalendarTime& now)
{
    const CalendarEntry* e = rowEntry(doc, key);
    if (!e || !e->isTaskLike())
        return std::nullopt;
    TaskForm f;
    f.start = orNow(e->start, now);
    f.due = orNow(e->due, now);
    f.title = e->title;
    f.priority = e->priority;
    f.completion = e->complate;
    f.appointment = isAppointmentDue(e->due);
    return f;
}

int priorityListIndex(int priority)
{
    return priority >= 1 && priority <= 5 ? priority - 1 : -1;
}

int priorityFromList(int index, int shownPriority)
{
    // With no line chosen (-1) the shown value comes back, so editTask sees no change and leaves
    // an odd stored priority such as 7 unwritten.
    return index >= 0 && index <= 4 ? index + 1 : shownPriority;
}

CommandResult addTask(Cabinet& cabinet, CCalendarDoc& doc, const TaskForm& form)
{
    // An empty title, an invalid time or a closed cabinet gives Nothing and writes nothing.
    if (form.title.empty() || !form.start.valid() || !form.due.valid() || !cabinet.isOpen())
        return result(CommandStatus::Nothing);
    CalendarEntry e;
    e.key.origin = EntryOrigin::Calendar;
    e.priority = form.priority;
    e.complate = form.completion;
    e.title = form.title;
    e.start = form.start;
    e.due = form.writtenDue();
    // The kind follows from priority and due, by the same rule load applies to stored rows.
    e.kind = calendarRowKind(e.priority, e.due);
    try {
        e.key.id = insertRow(cabinet, e.title, e.start.unpaddedText(), e.due.unpaddedText(), e.complate, e.priority);
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kAddFailed);
    }
    // Appended only after the insert succeeded, with the id read back by insertRow.
    doc.append(e);
    return result(CommandStatus::Done, kAdded, e.key);
}

CommandResult editTask(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key, const TaskForm& shown,
                       const TaskForm& accepted)
{
    const CalendarEntry* found = rowEntry(doc, key);
    // Invalid accepted times count as Stale, so nothing is written.
    if (!found || !found->isTaskLike() || !accepted.start.valid() || !accepted.due.valid())
        return result(CommandStatus::Stale);
    CalendarEntry e = *found;
    Update u;
    e.start = accepted.start;
    e.due = accepted.writtenDue();
    // StartTime and DueTime are written even when unchanged.
    u.add("StartTime", SqlValue::raw(e.start.unpaddedText()));
    u.add("DueTime", SqlValue::raw(e.due.unpaddedText()));
    if (accepted.completion != shown.completion) {
        e.complate = accepted.completion;
        u.add("Complate", SqlValue(e.complate));
    }
    if (accepted.priority != shown.priority) {
        e.priority = accepted.priority;
        u.add("Priority", SqlValue(e.priority));
    }
    if (accepted.title != shown.title) {
        e.title = accepted.title;
        u.add("Title", SqlValue::text(e.title));
    }
    // Worked out again, since a new priority or due may change the kind.
    e.kind = calendarRowKind(e.priority, e.due);
    try {
        // A row missing from the table is Failed too, and the list keeps its old entry.
        if (!u.run(cabinet, key.id))
            return result(CommandStatus::Failed, kEditFailed);
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kEditFailed);
    }
    doc.replace(e);
    return result(CommandStatus::Done, {}, key);
}

int moneyKindIndex(int priority)
{
    // Any priority other than income shows as expense.
    return priority == kIncomePriority ? 0 : 1;
}
int moneyKindPriority(int index)
{
    return index == 0 ? kIncomePriority : kExpensePriority;
}

MoneyForm newMoneyForm(std::optional<CalendarDay> day, const CalendarTime& now)
{
    MoneyForm f;
    f.day = dayOrToday(day, now);
    return f;
}

std::optional<MoneyForm> moneyFormFor(const CCalendarDoc& doc, const EntryKey& key, const CalendarTime& now)
{
    const CalendarEntry* e = rowEntry(doc, key);
    if (!e || (e->kind != EntryKind::Income && e->kind != EntryKind::Expense))
        return std::nullopt;
    MoneyForm f;
    // An unreadable stored day shows as today; OK then writes what was shown.
    f.day = orNow(e->start, now).day();
    f.reason = e->title;
    f.priority = e->priority;
    f.amount = e->complate;
    return f;
}

CommandResult addMoney(Cabinet& cabinet, CCalendarDoc& doc, const MoneyForm& form)
{
    if (form.reason.empty() || !isValidDay(form.day) || !cabinet.isOpen())
        return result(CommandStatus::Nothing);
    CalendarEntry e;
    e.key.origin = EntryOrigin::Calendar;
    // Any priority other than income is stored as expense.
    e.priority = form.priority == kIncomePriority ? kIncomePriority : kExpensePriority;
    e.complate = form.amount;
    e.title = form.reason;
    // A money row starts at the start of its day and carries the fixed due text kMoneyDueText.
    e.start = CalendarTime::atDayStart(form.day);
    e.due = CalendarTime::parse(kMoneyDueText);
    e.kind = calendarRowKind(e.priority, e.due);
    try {
        e.key.id = insertRow(cabinet, e.title, e.start.dayStartText(), kMoneyDueText, e.complate, e.priority);
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kAddFailed);
    }
    doc.append(e);
    return result(CommandStatus::Done, {}, e.key);
}

CommandResult editMoney(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key, const MoneyForm& shown,
                        const MoneyForm& accepted)
{
    const CalendarEntry* found = rowEntry(doc, key);
    if (!found || (found->kind != EntryKind::Income && found->kind != EntryKind::Expense) || !isValidDay(accepted.day))
        return result(CommandStatus::Stale);
    CalendarEntry e = *found;
    Update u;
    e.start = CalendarTime::atDayStart(accepted.day);
    // The edit writes dateText, while addMoney writes dayStartText.
    u.add("StartTime", SqlValue::raw(e.start.dateText()));
    if (accepted.amount != shown.amount) {
        e.complate = accepted.amount;
        u.add("Complate", SqlValue(e.complate));
    }
    if (accepted.priority != shown.priority) {
        e.priority = accepted.priority == kIncomePriority ? kIncomePriority : kExpensePriority;
        u.add("Priority", SqlValue(e.priority));
    }
    if (accepted.reason != shown.reason) {
        e.title = accepted.reason;
        u.add("Title", SqlValue::text(e.title));
    }
    // e.due is the stored due, unchanged by this dialog.
    e.kind = calendarRowKind(e.priority, e.due);
    try {
        if (!u.run(cabinet, key.id))
            return result(CommandStatus::Failed, kEditFailed);
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kEditFailed);
    }
    doc.replace(e);
    return result(CommandStatus::Done, {}, key);
}

int64_t readWholeNumber(std::string_view text)
{
    return leadingInt64(text);
}

std::string deleteEntryQuestion(const CCalendarDoc& doc, const EntryKey& key)
{
    const CalendarEntry* entry = doc.find(key);
    // An unknown key gets the general question.
    if (!entry)
        return kConfirmDeleteNode;
    const bool document = entry->kind == EntryKind::Diary || entry->kind == EntryKind::Document;
    // Tasks and appointments name the date and hour:minute; other kinds only the date. The title
    // is stripped to plain text and shortened to 40.
    const std::string when = entry->isTaskLike() ? entry->start.paddedDateText() + " " + entry->start.hourMinuteText()
                                                 : entry->start.paddedDateText();
    return std::string(document ? "确认删除资料“" : "确认删除“") + shortenText(plainText(entry->title), 40) + "”（"
           + when + "）吗？";
}

EntryAction openAction(const CCalendarDoc& doc, const EntryKey& key)
{
    const CalendarEntry* e = doc.find(key);
    if (!e)
        return EntryAction::Nothing;
    switch (e->kind) {
    case EntryKind::Appointment:
    case EntryKind::Task:
        return EntryAction::TaskDialog;
    case EntryKind::Income:
    case EntryKind::Expense:
        return EntryAction::MoneyDialog;
    case EntryKind::Diary:
    case EntryKind::Document:
        // Opens only when the key maps to a NodeId the tree can address.
        return nodeIdOf(key) ? EntryAction::OpenNode : EntryAction::Nothing;
    case EntryKind::Unknown:
        break;
    }
    return EntryAction::Nothing;
}

EntryAction deleteAction(const CCalendarDoc& doc, const EntryKey& key)
{
    const CalendarEntry* e = doc.find(key);
    if (!e)
        return EntryAction::Nothing;
    // A stored row is deleted directly; a document entry needs a NodeId and a confirmation.
    if (key.origin == EntryOrigin::Calendar)
        return EntryAction::DeleteRow;
    return nodeIdOf(key) ? EntryAction::ConfirmDeleteNode : EntryAction::Nothing;
}

std::optional<int> nodeIdOf(const EntryKey& key)
{
    // Only positive ids that fit an int: 0 gives std::nullopt, 5 gives 5.
    if (key.origin != EntryOrigin::Document || key.id <= 0 || key.id > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(key.id);
}

CommandResult deleteCalendarRow(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key)
{
    if (!rowEntry(doc, key))
        return result(CommandStatus::Stale);
    try {
        std::lock_guard guard(cabinet.lock());
        // The count of deleted rows is not checked: a row already gone still has its entry
        // removed.
        cabinet.db().runStatement("delete from Calendar where ID=" + std::to_string(key.id) + ";");
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kDeleteFailed);
    }
    doc.remove(key);
    return result(CommandStatus::Done, kDeleted, key);
}

void nodeDeleted(CCalendarDoc& doc, int nodeId)
{
    // A node with no entry in the list changes nothing.
    doc.remove({EntryOrigin::Document, nodeId});
}

std::string diaryTitle(const CalendarTime& now)
{
    return "日记/记事--" + now.paddedClockText();
}

CommandResult addDiary(Cabinet& cabinet, CCalendarDoc& doc, const DiaryForm& form, std::optional<CalendarDay> day,
                       const CalendarTime& now)
{
    if (form.title.empty() || !cabinet.isOpen())
        return result(CommandStatus::Nothing);
    // The chosen day at now's time of day, used both as the node's CreateTime and as the entry's
    // start and due.
    const CalendarTime stamp = now.onDay(dayOrToday(day, now));
    NewNode node;
    node.title = form.title;
    node.parentId = -1;
    node.type = NodeType::Document;
    node.author = form.author;
    node.keyword = form.keyword;
    node.fileType = form.fileType;
    node.templateId = form.templateId;
    node.fixedTurn = true;
    node.turn = 0;
    node.createTime = stamp.paddedText();
    int id = 0;
    try {
        id = cabinet.newNode(node);
    } catch (const CppSQLite3Exception&) {
        return result(CommandStatus::Failed, kAddFailed);
    }
    // Appended only after newNode succeeded; parentId -1 makes the entry a diary note, as load
    // would read it back.
    doc.append(CCalendarDoc::documentEntry(id, form.title, -1, stamp, stamp));
    return result(CommandStatus::Done, {}, EntryKey{EntryOrigin::Document, id});
}

} // namespace morvia
