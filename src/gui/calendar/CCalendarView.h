#pragma once
// The calendar tab ("日程/任务/理财"): the small month calendar on the left and
// the month grid filling the rest, both showing the calendar document's entry
// list. It carries out the calendar's commands (its menus and the grid's
// context menus) and the grid's requests to open or delete an entry. What
// concerns the rest of the window (notices, node pages, deleting nodes
// through the tree, the folder page, the tree's collapse and expand) it asks
// for through signals.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/CCalendarDoc.h"
#include "core/calendar/MonthGridModel.h"
#endif

#include <QWidget>

#include <functional>

class QAction;
class QCalendarWidget;
class QMenu;

namespace morvia {

class CAddFileDlg;
class CBigCalendarCtrl;
class CMoneyDlg;
class CTaskShow;
class Workspace;

class CCalendarView : public QWidget
{
    Q_OBJECT

public:
    // Commands of the calendar's menus, by their numbers.
    enum Command {
        AddDiary = 32938,
        AddTask = 301,
        AddMoney = 313,
        DeleteLine = 302,
        ViewLine = 304,
        CollapseTree = 261,
        ExpandTree = 262,
        ToggleSmallCalendar = 306,
        BackToToday = 32895,
        Weeks1 = 32882, // .. Weeks6 = 32887
        Days1 = 32888,
        Days2 = 32891,
        Days3 = 32892,
        Days4 = 32893,
        Days5 = 32890,
        Days6 = 32894,
        Days7 = 32889,
        ToggleStatistics = 32940,
        DirectoryPage = 265,
        ExportPng = 32909,
    };

    static constexpr const char* kTitle = "日程/任务/理财";
    static constexpr const char* kAutoHelpNotice =
        "Morvia的日历十分强大，它不仅可以按照<font color=\"blue\"><b>日模式</b></font>、"
        "<font color=\"blue\"><b>星期模式</b></font>、<font color=\"blue\"><b>工作日模式</b></font>"
        "来显示您的日常/任务/理财信息，还以自由定制显示的周数和<br>每周的天数，"
        "您可以根据需要设置合适的天数和周数，以便使您的信息更佳的展现。";

    explicit CCalendarView(Workspace& workspace, QWidget* parent = nullptr,
                           MonthGridModel::Clock clock = &CalendarTime::now);
    ~CCalendarView() override;

    QString title() const { return QString::fromUtf8(kTitle); }
    CCalendarDoc& doc() { return m_doc; }
    CBigCalendarCtrl* grid() const { return m_grid; }
    QCalendarWidget* smallCalendar() const { return m_small; }
    // The tab's menus for the window's menu bar: "操作(&E)" and "日历(&C)".
    QList<QMenu*> menus() const;

    // Loads the entry list and shows the guide notice when the tips are on.
    void initialUpdate(bool tips);

    // --- Entry points for the window -------------------------------------------
    // Another cabinet was opened: load the list again and redraw.
    void reload();
    // The tree made a node (a folder or document entry, start and due now).
    void appendNode(int nodeId, const QString& title, int parentId);
    // The tree deleted a node: its entry goes.
    void nodeDeleted(int nodeId);

    // --- Commands ----------------------------------------------------------------
    void runCommand(int command);
    bool commandEnabled(int command, bool gridContextMenu = false) const;
    bool commandChecked(int command) const;
    static QString commandText(int command);

    // The grid's requests (posted): open or delete the entry.
    void openEntry(const EntryKey& key);
    void deleteEntry(const EntryKey& key);

    // Seams for tests: answer questions, fill dialogs and choose from menus
    // without showing them. A dialog seam gets the filled dialog and returns
    // whether it was accepted (after calling accept() for its fields).
    std::function<bool(const QString& question)> askYesNo;
    std::function<bool(CTaskShow& dialog)> runTaskDialog;
    std::function<bool(CMoneyDlg& dialog)> runMoneyDialog;
    std::function<bool(CAddFileDlg& dialog)> runAddFileDialog;
    std::function<QString()> askSavePath;
    std::function<QAction*(QMenu& menu, const QPoint& globalPos)> runMenu;

signals:
    void noticeRequested(const QString& text);
    void nodePageRequested(int nodeId, bool editMode);
    // Delete the node through the tree panel (which reports and refuses).
    void deleteNodeRequested(int nodeId);
    // The folder page of the top level.
    void directoryPageRequested();
    void collapseTreeRequested();
    void expandTreeRequested();

private:
    void addDiary();
    void addTask();
    void addMoney();
    void editTask(const EntryKey& key);
    void editMoney(const EntryKey& key);
    void toggleSmallCalendar();
    void backToToday();
    void exportPng();
    bool refuseWhileBusy();
    bool confirm(const QString& question);
    void notice(const std::string& text);
    void afterChange();
    void onGridDayChanged(CalendarDay day);
    void onSmallCalendarChosen();
    void showGridMenu(const QPoint& globalPos);
    void showListMenu(const QPoint& globalPos);
    void fillOperationMenu(QMenu* menu, bool gridContextMenu);
    void fillCalendarMenu(QMenu* menu);
    QAction* addCommand(QMenu* menu, int command, bool gridContextMenu = false);
    void chooseFrom(QMenu& menu, const QPoint& globalPos);
    CalendarTime now() const { return m_clock(); }

    Workspace& m_workspace;
    MonthGridModel::Clock m_clock;
    CCalendarDoc m_doc;
    QCalendarWidget* m_small = nullptr;
    QWidget* m_smallPane = nullptr;
    CBigCalendarCtrl* m_grid = nullptr;
    QMenu* m_operationMenu = nullptr;
    QMenu* m_calendarMenu = nullptr;
    bool m_syncingSmall = false;
    uint64_t m_loads = 0; // counts loads: a dialog open across one drops its result
};

} // namespace morvia
