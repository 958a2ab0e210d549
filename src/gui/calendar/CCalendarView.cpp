/*
 * Builds the calendar tab: a fixed-width month picker beside the big grid, kept in step both ways,
 * and turns menu commands and grid requests into calls on the calendar document and the cabinet.
 * Each menu action stores its command number in data(), and every way of choosing one ends in
 * runCommand, which checks commandEnabled again. Adding or editing an entry runs a dialog and then
 * checks the load counter and the workspace's busy flag once more before writing, so a reload or
 * compaction during the dialog drops its result. When a test seam is set, it takes the place of
 * the matching modal step.
 */
#include "gui/calendar/CCalendarView.h"

#include "core/calendar/CalendarCommands.h"
#include "core/tree/TreeOps.h"
#include "core/workspace/Workspace.h"
#include "gui/calendar/CBigCalendarCtrl.h"
#include "gui/calendar/CMoneyDlg.h"
#include "gui/calendar/CTaskShow.h"
#include "gui/calendar/CalendarQt.h"
#include "gui/capture/CCreateHTMLImage.h"
#include "gui/tree/CAddFileDlg.h"

#include <QCalendarWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace morvia {

namespace {

// Used for both the pane and the calendar widget; the constructor lowers the header's minimum
// section sizes so seven columns fit.
constexpr int kSmallCalendarWidth = 160;

// With a seam, the controls are filled as exec() would fill them and the seam decides; the seam
// must call accept() itself for the fields to reach the form. Without one, only a modal Accepted
// counts.
template <class Dialog>
bool runDialog(Dialog& dialog, const std::function<bool(Dialog&)>& seam)
{
    if (seam) {
        dialog.loadFields();
        return seam(dialog);
    }
    return dialog.exec() == QDialog::Accepted;
}

// The Days commands are not numbered in day order (Days5 and Days7 sit out of sequence), hence the
// explicit table; 0 means the command is not a day count, and callers test it as false.
int daysOfCommand(int command)
{
    switch (command) {
    case CCalendarView::Days1:
        return 1;
    case CCalendarView::Days2:
        return 2;
    case CCalendarView::Days3:
        return 3;
    case CCalendarView::Days4:
        return 4;
    case CCalendarView::Days5:
        return 5;
    case CCalendarView::Days6:
        return 6;
    case CCalendarView::Days7:
        return 7;
    default:
        return 0;
    }
}

// Weeks1..Weeks6 are consecutive: Weeks1 + 2 gives n = 3. Days1 is Weeks1 + 6, so it gives n = 7
// and maps to 0, and no day command is read as a week count.
int weeksOfCommand(int command)
{
    const int n = command - CCalendarView::Weeks1 + 1;
    return n >= 1 && n <= 6 ? n : 0;
}

} // namespace

// The menus are built last because addCommand asks commandEnabled and commandChecked, which read
// m_grid and m_smallPane.
CCalendarView::CCalendarView(Workspace& workspace, QWidget* parent, MonthGridModel::Clock clock)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_clock(std::move(clock))
{
    setWindowTitle(title());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_smallPane = new QWidget(this);
    m_smallPane->setFixedWidth(kSmallCalendarWidth);
    auto* paneLayout = new QVBoxLayout(m_smallPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_small = new QCalendarWidget(m_smallPane);
    m_small->setFirstDayOfWeek(Qt::Sunday);
    m_small->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_small->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // Limits the picker to the same first and last calendar days the money dialog's date editor
    // uses.
    m_small->setDateRange(toQDate(kFirstCalendarDay), toQDate(kLastCalendarDay));
    QFont smallFont = m_small->font();
    smallFont.setPixelSize(11);
    m_small->setFont(smallFont);
    m_small->setFixedWidth(kSmallCalendarWidth);
    // Seven columns in 160 pixels: the table's header would keep each column
    // wide enough for a wide font's digits.
    if (auto* table = m_small->findChild<QTableView*>()) {
        table->horizontalHeader()->setMinimumSectionSize(0);
        table->verticalHeader()->setMinimumSectionSize(0);
    }
    // Today is preselected only when the clock returns a valid time; otherwise the widget keeps
    // its own default.
    if (const CalendarTime t = now(); t.valid())
        m_small->setSelectedDate(toQDate(t.day()));
    paneLayout->addWidget(m_small);
    paneLayout->addStretch(1);
    layout->addWidget(m_smallPane);

    // The grid keeps m_doc and m_clock, so both must outlive it; the destructor deletes it early
    // for that reason.
    m_grid = new CBigCalendarCtrl(m_doc, m_clock, this);
    layout->addWidget(m_grid, 1);

    // A picker change moves the grid; the reverse direction goes through onGridDayChanged, which
    // sets m_syncingSmall so the grid is not moved back.
    connect(m_small, &QCalendarWidget::selectionChanged, this, &CCalendarView::onSmallCalendarChosen);
    // After a click or Enter on the picker, the keyboard goes back to the grid.
    connect(m_small, &QCalendarWidget::clicked, this, [this] { m_grid->setFocus(Qt::MouseFocusReason); });
    connect(m_small, &QCalendarWidget::activated, this, [this] { m_grid->setFocus(Qt::OtherFocusReason); });
    connect(m_grid, &CBigCalendarCtrl::dayChanged, this, &CCalendarView::onGridDayChanged);
    // The grid's requests are posted, as the day lists' events may still be
    // on the stack when the entry they show goes away.
    connect(m_grid, &CBigCalendarCtrl::editRequested, this, &CCalendarView::openEntry, Qt::QueuedConnection);
    connect(m_grid, &CBigCalendarCtrl::deleteRequested, this, &CCalendarView::deleteEntry, Qt::QueuedConnection);
    // Menu requests are direct, not posted: the menu is shown modally inside the grid's signal.
    connect(m_grid, &CBigCalendarCtrl::contextMenuRequested, this, &CCalendarView::showGridMenu);
    connect(m_grid, &CBigCalendarCtrl::listMenuRequested, this, &CCalendarView::showListMenu);
    connect(m_grid, &CBigCalendarCtrl::summaryRequested, this, [this](const QString& html) {
        // The summary's lines end in CR LF; the notice is HTML.
        QString text = html;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        emit noticeRequested(text);
    });

    // These two menus go to the window's menu bar; fillOperationMenu with false wires their
    // actions and their refresh on opening.
    m_operationMenu = new QMenu(QStringLiteral("操作(&E)"), this);
    fillOperationMenu(m_operationMenu, false);
    m_calendarMenu = new QMenu(QStringLiteral("日历(&C)"), this);
    fillCalendarMenu(m_calendarMenu);
}

CCalendarView::~CCalendarView()
{
    // The grid reads the document, which goes before QWidget deletes the children.
    delete m_grid;
}

QList<QMenu*> CCalendarView::menus() const
{
    return {m_operationMenu, m_calendarMenu};
}

// The list is loaded before the grid's first refresh, so that refresh already shows the entries.
void CCalendarView::initialUpdate(bool tips)
{
    if (tips)
        emit noticeRequested(QString::fromUtf8(kAutoHelpNotice));
    reload();
    // The first refresh fills the day lists and gives the grid the keyboard.
    m_grid->refresh();
}

// --- Entry points for the window ---------------------------------------------------

void CCalendarView::reload()
{
    // Raised before loading, so any add or edit dialog left open across this load finds a changed
    // count and drops its result.
    ++m_loads;
    // An empty notice shows nothing, because notice() skips empty text.
    const CalendarLoadResult result = m_doc.load(m_workspace.cabinet());
    notice(result.notice);
    m_grid->documentChanged();
}

// The new entry takes the current clock time.
void CCalendarView::appendNode(int nodeId, const QString& title, int parentId)
{
    m_doc.appendNode(nodeId, title.toStdString(), parentId, now());
    m_grid->documentChanged();
}

void CCalendarView::nodeDeleted(int nodeId)
{
    // Qualified so the free function in the namespace is called, not this member again.
    morvia::nodeDeleted(m_doc, nodeId);
    m_grid->documentChanged();
}

// --- Commands ------------------------------------------------------------------------

QString CCalendarView::commandText(int command)
{
    switch (command) {
    case AddDiary:
        return QStringLiteral("添加记事&&日记");
    case AddTask:
        return QStringLiteral("添加日程或任务(&T)");
    case AddMoney:
        return QStringLiteral("添加收支(&T)");
    case DeleteLine:
        return QStringLiteral("删除(&C)");
    case ViewLine:
        return QStringLiteral("查看(&P)");
    case CollapseTree:
        return QStringLiteral("树型结构全部收缩(&A)");
    case ExpandTree:
        return QStringLiteral("树型结构全部展开(&S)");
    case ToggleSmallCalendar:
        return QStringLiteral("显示/隐藏迷你日历");
    case BackToToday:
        return QStringLiteral("回到今天");
    case Days1:
        return QStringLiteral("日模式");
    case Days5:
        return QStringLiteral("5天");
    case Days7:
        return QStringLiteral("星期模式");
    case ToggleStatistics:
        return QStringLiteral("显示/隐藏资料统计信息");
    case DirectoryPage:
        return QStringLiteral("目录页面(&M)");
    case ExportPng:
        return QStringLiteral("PNG文件");
    default:
        if (const int weeks = weeksOfCommand(command))
            return QString::number(weeks);
        if (const int days = daysOfCommand(command))
            return QStringLiteral("%1天").arg(days);
        return QString();
    }
}

// AddDiary is not listed and so is always enabled here; addDiary checks the open cabinet itself.
// Delete and view stay disabled in the grid's context menu and otherwise need an open cabinet and
// a selected line that is an entry.
bool CCalendarView::commandEnabled(int command, bool gridContextMenu) const
{
    const bool open = m_workspace.cabinet().isOpen();
    switch (command) {
    case AddTask:
    case AddMoney:
    case DirectoryPage:
        return open;
    case DeleteLine:
    case ViewLine:
        return !gridContextMenu && open && m_grid->selectedLineIsEntry();
    default:
        return true;
    }
}

bool CCalendarView::commandChecked(int command) const
{
    // isHidden rather than isVisible, so the answer holds while the tab itself is not shown.
    if (command == ToggleSmallCalendar)
        return !m_smallPane->isHidden();
    if (command == ToggleStatistics)
        return m_grid->model().statistics();
    if (const int weeks = weeksOfCommand(command))
        return m_grid->model().weeks() == weeks;
    if (const int days = daysOfCommand(command))
        return m_grid->model().days() == days;
    return false;
}

// Checked again with gridContextMenu false, because a menu's enabled state may be stale by the
// time an action fires.
void CCalendarView::runCommand(int command)
{
    if (!commandEnabled(command))
        return;
    switch (command) {
    case AddDiary:
        addDiary();
        break;
    case AddTask:
        addTask();
        break;
    case AddMoney:
        addMoney();
        break;
    case DeleteLine:
        // Delete and view are passed to the grid as its Delete and Enter keys, so they act on the
        // grid's selected line.
        m_grid->sendKey(GridKey::Delete);
        break;
    case ViewLine:
        m_grid->sendKey(GridKey::Enter);
        break;
    case CollapseTree:
        emit collapseTreeRequested();
        break;
    case ExpandTree:
        emit expandTreeRequested();
        break;
    case ToggleSmallCalendar:
        toggleSmallCalendar();
        break;
    case BackToToday:
        backToToday();
        break;
    case ToggleStatistics:
        m_grid->toggleStatistics();
        break;
    case DirectoryPage:
        emit directoryPageRequested();
        break;
    case ExportPng:
        exportPng();
        break;
    default:
        // Weeks are tested before days; a command that is neither does nothing.
        if (const int weeks = weeksOfCommand(command))
            m_grid->setWeeks(weeks);
        else if (const int days = daysOfCommand(command))
            m_grid->setDays(days);
        break;
    }
}

bool CCalendarView::refuseWhileBusy()
{
    // The compaction keeps the window's events flowing while it holds the
    // cabinet: no write may run in the middle of it.
    if (!m_workspace.busy())
        return false;
    // Returns true after the notice, and every caller then gives up without writing.
    emit noticeRequested(QStringLiteral("资料柜正在整理，请稍后再试。"));
    return true;
}

bool CCalendarView::confirm(const QString& question)
{
    // The seam answers in tests; otherwise a Yes/No box asks, and anything but Yes counts as no.
    if (askYesNo)
        return askYesNo(question);
    return QMessageBox::question(this, QStringLiteral("Morvia"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void CCalendarView::notice(const std::string& text)
{
    if (!text.empty())
        emit noticeRequested(QString::fromStdString(text));
}

void CCalendarView::afterChange()
{
    // Called after every write, so the grid shows the changed list.
    m_grid->refresh();
}

void CCalendarView::addTask()
{
    if (!m_workspace.cabinet().isOpen() || refuseWhileBusy())
        return;
    // Taken before the dialog; a reload while the dialog is open changes m_loads, and the form is
    // then dropped.
    const uint64_t loads = m_loads;
    CTaskShow dialog(this);
    // Starts from the grid's selected day and the current time.
    dialog.form = newTaskForm(m_grid->selectedDay(), now());
    // Three reasons to stop: cancelled, the list was reloaded meanwhile, or a compaction began
    // while the dialog was open.
    if (!runDialog(dialog, runTaskDialog) || loads != m_loads || refuseWhileBusy())
        return;
    const CommandResult result = morvia::addTask(m_workspace.cabinet(), m_doc, dialog.form);
    notice(result.notice);
    afterChange();
}

void CCalendarView::addMoney()
{
    if (!m_workspace.cabinet().isOpen() || refuseWhileBusy())
        return;
    const uint64_t loads = m_loads;
    CMoneyDlg dialog(this);
    dialog.form = newMoneyForm(m_grid->selectedDay(), now());
    if (!runDialog(dialog, runMoneyDialog) || loads != m_loads || refuseWhileBusy())
        return;
    const CommandResult result = morvia::addMoney(m_workspace.cabinet(), m_doc, dialog.form);
    notice(result.notice);
    afterChange();
}

void CCalendarView::addDiary()
{
    if (!m_workspace.cabinet().isOpen() || refuseWhileBusy())
        return;
    const uint64_t loads = m_loads;
    CAddFileDlg dialog(this);
    // The title is prefilled from the current time; the user may change it.
    dialog.title = QString::fromStdString(diaryTitle(now()));
    if (!runDialog(dialog, runAddFileDialog) || loads != m_loads || refuseWhileBusy())
        return;
    // The dialog's fields are copied into the core's form, with keywords going to the keyword
    // field and the category to the file type.
    DiaryForm form;
    form.title = dialog.title.toStdString();
    form.author = dialog.author.toStdString();
    form.keyword = dialog.keywords.toStdString();
    form.fileType = dialog.category;
    form.templateId = dialog.templateId;
    const CommandResult result = morvia::addDiary(m_workspace.cabinet(), m_doc, form, m_grid->selectedDay(), now());
    notice(result.notice);
    // Only a finished command that returned a key goes on to open the new document.
    if (result.status != CommandStatus::Done || !result.key)
        return;
    const auto id = nodeIdOf(*result.key);
    // The grid is refreshed before the page opens, so the new entry is already listed.
    afterChange();
    // A key that names no node still gets the refresh but no page.
    if (!id)
        return;
    // The new tab takes its caption from the title map.
    m_workspace.state().setTitle(*id, plainText(form.title));
    // true opens the new page in edit mode.
    emit nodePageRequested(*id, true);
}

void CCalendarView::editTask(const EntryKey& key)
{
    // Does nothing when the key no longer names a task.
    const auto shown = taskFormFor(m_doc, key, now());
    if (!shown || refuseWhileBusy())
        return;
    const uint64_t loads = m_loads;
    CTaskShow dialog(this);
    dialog.form = *shown;
    dialog.editing = true;
    // A list loaded again meanwhile may hold another row under the same key.
    if (!runDialog(dialog, runTaskDialog) || loads != m_loads || refuseWhileBusy())
        return;
    // Both the form as first shown and the edited form are passed to the core.
    const CommandResult result = morvia::editTask(m_workspace.cabinet(), m_doc, key, *shown, dialog.form);
    notice(result.notice);
    afterChange();
}

void CCalendarView::editMoney(const EntryKey& key)
{
    // As editTask, for an income or expense entry.
    const auto shown = moneyFormFor(m_doc, key, now());
    if (!shown || refuseWhileBusy())
        return;
    const uint64_t loads = m_loads;
    CMoneyDlg dialog(this);
    dialog.form = *shown;
    dialog.editing = true;
    if (!runDialog(dialog, runMoneyDialog) || loads != m_loads || refuseWhileBusy())
        return;
    const CommandResult result = morvia::editMoney(m_workspace.cabinet(), m_doc, key, *shown, dialog.form);
    notice(result.notice);
    afterChange();
}

void CCalendarView::openEntry(const EntryKey& key)
{
    // The document decides from the entry's kind which of the three actions applies; any other
    // answer does nothing.
    switch (openAction(m_doc, key)) {
    case EntryAction::TaskDialog:
        editTask(key);
        break;
    case EntryAction::MoneyDialog:
        editMoney(key);
        break;
    case EntryAction::OpenNode: {
        const auto id = nodeIdOf(key);
        const CalendarEntry* entry = m_doc.find(key);
        if (!id || !entry)
            break;
        // A title already in the map is kept, so an open tab keeps its caption.
        if (!m_workspace.state().title(*id))
            m_workspace.state().setTitle(*id, plainText(entry->title));
        // false opens the page for viewing.
        emit nodePageRequested(*id, false);
        break;
    }
    default:
        break;
    }
}

void CCalendarView::deleteEntry(const EntryKey& key)
{
    // The busy check comes after the question, since the modal box lets a compaction start while
    // it is open.
    switch (deleteAction(m_doc, key)) {
    case EntryAction::DeleteRow: {
        // One key deletes, and the next line is selected at once: asked,
        // naming the entry.
        if (!confirm(QString::fromStdString(deleteEntryQuestion(m_doc, key))) || refuseWhileBusy())
            return;
        const CommandResult result = deleteCalendarRow(m_workspace.cabinet(), m_doc, key);
        notice(result.notice);
        afterChange();
        break;
    }
    case EntryAction::ConfirmDeleteNode: {
        // One key would remove a document and its attachments: ask first.
        const auto id = nodeIdOf(key);
        if (!id || !confirm(QString::fromStdString(deleteEntryQuestion(m_doc, key))) || refuseWhileBusy())
            return;
        // The tree panel deletes it, or refuses with its notice; the entry
        // goes when the tree reports the node gone (nodeDeleted).
        emit deleteNodeRequested(*id);
        break;
    }
    default:
        break;
    }
}

// --- The small calendar ------------------------------------------------------------

void CCalendarView::onGridDayChanged(CalendarDay day)
{
    // The guard keeps onSmallCalendarChosen from moving the grid back to the day it just reported.
    m_syncingSmall = true;
    m_small->setSelectedDate(toQDate(day));
    m_syncingSmall = false;
}

void CCalendarView::onSmallCalendarChosen()
{
    if (m_syncingSmall)
        return;
    // A date that does not convert to a calendar day is ignored.
    if (const auto day = fromQDate(m_small->selectedDate()))
        m_grid->goToDateAndSelect(*day);
}

void CCalendarView::toggleSmallCalendar()
{
    m_smallPane->setHidden(!m_smallPane->isHidden());
}

void CCalendarView::backToToday()
{
    const CalendarTime t = now();
    // An invalid clock time leaves both calendars where they are.
    if (!t.valid())
        return;
    m_syncingSmall = true;
    m_small->setSelectedDate(toQDate(t.day()));
    // Brings today's month into view even when the selection did not change.
    m_small->showSelectedDate();
    m_syncingSmall = false;
    // The grid is moved once here, because the guard suppressed the picker's own signal.
    m_grid->goToDateAndSelect(t.day());
}

// --- PNG export --------------------------------------------------------------------------

void CCalendarView::exportPng()
{
    QString path;
    // The seam gives the path in tests; an empty path from either side cancels.
    if (askSavePath) {
        path = askSavePath();
    } else {
        QFileDialog dialog(this, QStringLiteral("导出到PNG文件"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A name typed without a suffix gets ".PNG".
        dialog.setDefaultSuffix(QStringLiteral("PNG"));
        dialog.setNameFilter(QStringLiteral("PNG图片文件 (*.PNG *.png)"));
        // Replacing a file that is there already is asked first.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (dialog.exec() == QDialog::Accepted)
            path = dialog.selectedFiles().value(0);
    }
    if (path.isEmpty())
        return;
    // The image is the size of the grid's client area, painted over white.
    QImage image(m_grid->clientSize(), QImage::Format_RGB32);
    // A null image, as from an empty size, skips painting and is still passed to save.
    if (!image.isNull()) {
        image.fill(Qt::white);
        QPainter painter(&image);
        m_grid->paintInto(painter);
    }
    // The absolute path is what gets saved and what the notice shows.
    const QString full = QFileInfo(path).absoluteFilePath();
    if (CCreateHTMLImage::save(image, full))
        emit noticeRequested(QStringLiteral("导出到PNG格式图片成功，您的图片保存在：") + full);
    else
        emit noticeRequested(QStringLiteral("将页面导出到PNG图片格式失败！"));
}

// --- Menus ---------------------------------------------------------------------------------

QAction* CCalendarView::addCommand(QMenu* menu, int command, bool gridContextMenu)
{
    // The command number stored in data() is how runCommand and chooseFrom find the command again.
    auto* action = menu->addAction(commandText(command));
    action->setData(command);
    action->setEnabled(commandEnabled(command, gridContextMenu));
    // Only the two toggles and the week and day modes can be checked; the check mark is read when
    // the action is built.
    const bool checkable = command == ToggleSmallCalendar || command == ToggleStatistics || weeksOfCommand(command)
                           || daysOfCommand(command);
    action->setCheckable(checkable);
    action->setChecked(checkable && commandChecked(command));
    return action;
}

// For a context menu it only builds the actions, and chooseFrom runs the one chosen. The menu-bar
// copy also refreshes its enabled states on opening and runs each action on triggered.
void CCalendarView::fillOperationMenu(QMenu* menu, bool gridContextMenu)
{
    addCommand(menu, AddDiary, gridContextMenu);
    menu->addSeparator();
    for (int command : {AddTask, AddMoney, DeleteLine, ViewLine})
        addCommand(menu, command, gridContextMenu);
    menu->addSeparator();
    addCommand(menu, CollapseTree, gridContextMenu);
    addCommand(menu, ExpandTree, gridContextMenu);
    // A context menu gets no connections: it is rebuilt each time it is shown.
    if (gridContextMenu)
        return;
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                a->setEnabled(commandEnabled(a->data().toInt()));
    });
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            connect(a, &QAction::triggered, this, [this, a] { runCommand(a->data().toInt()); });
}

void CCalendarView::fillCalendarMenu(QMenu* menu)
{
    // Collects every action, including those in the submenus, so the one aboutToShow handler
    // refreshes them all.
    QList<QAction*> commands;
    commands << addCommand(menu, ToggleSmallCalendar) << addCommand(menu, BackToToday);
    menu->addSeparator();
    QMenu* weeks = menu->addMenu(QStringLiteral("显示周数"));
    for (int n = 0; n < 6; ++n)
        commands << addCommand(weeks, Weeks1 + n);
    commands << addCommand(menu, Days1);
    // Days5 appears twice: here, renamed as the workday mode, and again in the days submenu under
    // its default text.
    QAction* workdays = addCommand(menu, Days5);
    workdays->setText(QStringLiteral("工作日模式"));
    commands << workdays << addCommand(menu, Days7);
    QMenu* days = menu->addMenu(QStringLiteral("显示天数"));
    for (int command : {Days2, Days3, Days4, Days5, Days6})
        commands << addCommand(days, command);
    menu->addSeparator();
    commands << addCommand(menu, ToggleStatistics);
    menu->addSeparator();
    commands << addCommand(menu, DirectoryPage);
    for (QAction* a : commands)
        connect(a, &QAction::triggered, this, [this, a] { runCommand(a->data().toInt()); });
    connect(menu, &QMenu::aboutToShow, this, [this, commands] {
        for (QAction* a : commands) {
            const int command = a->data().toInt();
            a->setEnabled(commandEnabled(command));
            if (a->isCheckable())
                a->setChecked(commandChecked(command));
        }
    });
}

// The seam chooses in tests; otherwise the menu runs modally.
void CCalendarView::chooseFrom(QMenu& menu, const QPoint& globalPos)
{
    QAction* chosen = runMenu ? runMenu(menu, globalPos) : menu.exec(globalPos);
    // Skips a disabled choice and the section header, which has no command in data().
    if (chosen && chosen->isEnabled() && chosen->data().isValid())
        runCommand(chosen->data().toInt());
}

// Rebuilt for each request, with gridContextMenu true, so delete and view appear disabled.
void CCalendarView::showGridMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    menu.addSection(title());
    fillOperationMenu(&menu, true);
    menu.addSeparator();
    addCommand(&menu, ToggleSmallCalendar, true);
    addCommand(&menu, ToggleStatistics, true);
    chooseFrom(menu, globalPos);
}

// Built with gridContextMenu false, so delete and view follow the selected line; their texts drop
// the accelerators.
void CCalendarView::showListMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    QAction* remove = addCommand(&menu, DeleteLine);
    remove->setText(QStringLiteral("删除"));
    QAction* view = addCommand(&menu, ViewLine);
    view->setText(QStringLiteral("查看"));
    chooseFrom(menu, globalPos);
}

} // namespace morvia
