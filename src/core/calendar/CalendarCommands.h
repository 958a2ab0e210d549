#pragma once
// The calendar's commands without their windows: what the task and money
// dialogs show, what their OK writes, deleting rows and making diary notes.
// The dialogs (GUI) fill a form, call one function and show the result's
// notice; the entry list is updated here only after the write succeeded.
//
// User-interface thread only. Every write holds the cabinet lock; nothing
// throws: database failures come back as CommandStatus::Failed.

#include "core/calendar/CCalendarDoc.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace morvia {

class Cabinet;

enum class CommandStatus {
    Done,
    Nothing, // cancelled by the rules (empty title): nothing written
    Failed,  // the database refused: nothing changed in the list
    Stale,   // the entry is gone or of another kind: nothing written
};

struct CommandResult
{
    CommandStatus status = CommandStatus::Nothing;
    std::string notice;          // shown as a notice when not empty
    std::optional<EntryKey> key; // the entry added or changed
};

// --- Task dialog ("任务详情") -----------------------------------------------

struct TaskForm
{
    CalendarTime start; // start date and time of day
    CalendarTime due;   // due date and time of day as picked
    std::string title;
    // 1..5 from the list. A stored row may carry any value; the dialog shows
    // no list choice for it and hands the shown value back unchanged.
    int priority = 1;
    int64_t completion = 0;
    bool appointment = true; // "这是日程": the due pickers are disabled

    // The due time written: 30 November 1979 at the picked time of day for an
    // appointment, the picked due time for a task.
    CalendarTime writtenDue() const;
};

constexpr int kCompletionMax = 100;      // the completion stepper's upper end
constexpr int kAmountStepperMax = 10000; // the amount stepper's upper end (typed values may exceed it)

// A new appointment: all four pickers on the day (today without one) at the
// current time of day, the box ticked, priority 1, completion 0.
TaskForm newTaskForm(std::optional<CalendarDay> day, const CalendarTime& now);
// The form for an appointment or task entry; std::nullopt for other kinds or
// a stale key. Unreadable stored times show as now.
std::optional<TaskForm> taskFormFor(const CCalendarDoc& doc, const EntryKey& key, const CalendarTime& now);

// The priority list ("1".."5"): the index to show for a priority (-1: none).
int priorityListIndex(int priority);
// The priority chosen: index + 1, or the shown priority when no line is chosen.
int priorityFromList(int index, int shownPriority);

// "添加成功！" / "添加失败！". An empty title writes nothing.
CommandResult addTask(Cabinet& cabinet, CCalendarDoc& doc, const TaskForm& form);
// StartTime and DueTime are always written; Complate, Priority and Title only
// when they differ from what the dialog showed. Failure: "修改失败！" and the
// entry keeps its values.
CommandResult editTask(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key, const TaskForm& shown,
                       const TaskForm& accepted);

// --- Income/expense dialog ("收支详情") -------------------------------------

struct MoneyForm
{
    CalendarDay day{};
    std::string reason;
    int priority = kIncomePriority; // kIncomePriority (收入) or kExpensePriority (支出)
    int64_t amount = 0;
};

// The reason list of the dialog's combo box.
extern const std::array<const char*, 8> kMoneyReasons;
// The kind list: "收入", "支出".
extern const std::array<const char*, 2> kMoneyKinds;
int moneyKindIndex(int priority); // 0 for income, 1 otherwise
int moneyKindPriority(int index); // -1 for 0, -2 otherwise

MoneyForm newMoneyForm(std::optional<CalendarDay> day, const CalendarTime& now);
// The form for an income or expense entry; std::nullopt for other kinds or a
// stale key. An unreadable stored day shows as today.
std::optional<MoneyForm> moneyFormFor(const CCalendarDoc& doc, const EntryKey& key, const CalendarTime& now);

// An empty reason writes nothing; a failure gives "添加失败！"; success no notice.
CommandResult addMoney(Cabinet& cabinet, CCalendarDoc& doc, const MoneyForm& form);
// StartTime (the date alone) is always written; Complate, Priority and Title
// only when changed. Failure: "修改失败！".
CommandResult editMoney(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key, const MoneyForm& shown,
                        const MoneyForm& accepted);

// A whole number typed into an edit: the leading-digits rule, clamped to int64.
int64_t readWholeNumber(std::string_view text);

// --- Opening and deleting ---------------------------------------------------

enum class EntryAction {
    Nothing,           // stale key, or a row of no known kind (open)
    TaskDialog,        // appointments and tasks
    MoneyDialog,       // income and expense
    OpenNode,          // document entries: open the node's window
    DeleteRow,         // a stored row: deleteCalendarRow
    ConfirmDeleteNode, // a document entry: ask kConfirmDeleteNode, then the tree
                       // panel's delete; call nodeDeleted when the node went
};

constexpr const char* kConfirmDeleteNode = "确认删除吗？";

EntryAction openAction(const CCalendarDoc& doc, const EntryKey& key);
// Asked before an entry is deleted (one key deletes it, and the selection
// moves on to the next line): "确认删除“…”（date time）吗？", naming the
// entry; a document entry says 资料.
std::string deleteEntryQuestion(const CCalendarDoc& doc, const EntryKey& key);
EntryAction deleteAction(const CCalendarDoc& doc, const EntryKey& key);
// The NodeId of a document entry, when it is one the tree can address.
std::optional<int> nodeIdOf(const EntryKey& key);

// "删除成功！" / "删除失败！" (the entry stays).
CommandResult deleteCalendarRow(Cabinet& cabinet, CCalendarDoc& doc, const EntryKey& key);
// The tree panel deleted the node of a document entry.
void nodeDeleted(CCalendarDoc& doc, int nodeId);

// --- Diary notes --------------------------------------------------------------

struct DiaryForm
{
    std::string title;
    std::string author;
    std::string keyword;
    int fileType = 0;
    int templateId = 0;
};

// The new-item dialog's preset title: "日记/记事--" and the time as "%H:%M:%S".
std::string diaryTitle(const CalendarTime& now);
// Makes the note (ParentId -1, Type 4, Turn 0) stamped with the day (today
// without one) at the current time of day, and appends its entry. The key's id
// is the new NodeId; the caller opens it in edit mode. Failure: "添加失败！".
CommandResult addDiary(Cabinet& cabinet, CCalendarDoc& doc, const DiaryForm& form, std::optional<CalendarDay> day,
                       const CalendarTime& now);

} // namespace morvia
