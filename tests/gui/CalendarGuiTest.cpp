// The calendar tab on the offscreen platform: the grid painted into a picture,
// names in two locales, mouse and keys on the grid and its day lists, the
// dialogs through their test seams, the PNG export, and the tab's place in
// the window. Every test opens a fresh temporary cabinet.

// moc (Qt 6.4) cannot read the C++20 library headers the calendar core brings in.
#ifndef Q_MOC_RUN
#include "core/calendar/CalendarCommands.h"
#include "core/calendar/GridPaint.h"
#include "core/links/LinkCommand.h"
#include "core/store/Cabinet.h"
#endif
#include "WindowTestSupport.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/LinkCommands.h"
#include "gui/calendar/CBigCalendarCtrl.h"
#include "gui/calendar/CBigCalendarTask.h"
#include "gui/calendar/CCalendarView.h"
#include "gui/calendar/CMoneyDlg.h"
#include "gui/calendar/CNumberEdit.h"
#include "gui/calendar/CTaskShow.h"
#include "gui/tree/CAddFileDlg.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <map>

using namespace morvia;

namespace {

// Wraps makeDay's out parameter so tests can write dates inline.
CalendarDay day(int y, int m, int d)
{
    CalendarDay out;
    makeDay(y, m, d, out);
    return out;
}

// "Now" for the calendars the tests build themselves: Thursday 5 November 2009.
CalendarTime fixedNow()
{
    // The fixed 10:00:00 is why rows and notes added later carry "10:0:0" or "10:00:00" as their
    // time of day.
    return CalendarTime(day(2009, 11, 5), 10, 0, 0);
}

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// The colour most pixels of the rectangle have.
QColor dominantColour(const QImage& image, const QRect& rect)
{
    // Counts each distinct pixel colour inside the rectangle; a rectangle wholly outside the image
    // counts nothing and falls back to colour value 0.
    std::map<QRgb, int> counts;
    // Clipping to the image keeps pixel() inside its bounds.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return QColor(best);
}

QRect qrect(const Rect& r)
{
    return QRect(r.left, r.top, r.width(), r.height());
}

// Linear search over the shown cells; yields nullopt when the day is not on screen, and callers
// that dereference the result assume it is shown.
std::optional<GridCell> cellOf(const MonthGridModel& model, CalendarDay d)
{
    for (const GridCell cell : model.shownCells())
        if (model.cellDay(cell) == d)
            return cell;
    return std::nullopt;
}

// A point on the cell above its day list, away from the day number.
QPoint cellPoint(const MonthGridModel& model, GridCell cell)
{
    // The offset of (5, 6) from the cell's top-left corner stays above the day list and clear of
    // the day number, so a click there selects the day itself.
    const Rect r = model.cellRect(cell);
    return QPoint(r.left + 5, r.top + 6);
}

int lineWithId(const MonthGridModel& model, GridCell cell, int64_t id)
{
    // Returns the index within the whole list, headers included, so a line directly under the
    // first header is index 1; header lines are never matched, and -1 means the id is absent.
    const DayLineList& lines = model.lines(cell);
    for (size_t k = 0; k < lines.size(); ++k)
        if (!lines[k].isHeader() && lines[k].key.id == id)
            return static_cast<int>(k);
    return -1;
}

QString text(Cabinet& c, const std::string& sql)
{
    // Runs the query and reads its first column as text.
    return QString::fromStdString(c.db().runQuery(sql).stringOr(0));
}

// A column of the Calendar row with that title (stored text is GB18030: bound).
QString columnOf(Cabinet& c, const char* column, const char* title)
{
    // The column name is pasted into the SQL while the title is bound as a parameter.
    return QString::fromStdString(
        c.db()
            .runQuery(std::string("select ") + column + " from Calendar where Title=?", {SqlValue::text(title)})
            .stringOr(0));
}

} // namespace

class CalendarGuiTest : public QObject
{
    Q_OBJECT

private:
    CDosselaApp* app() { return static_cast<CDosselaApp*>(qApp); }
    CMainFrame* frame() { return app()->mainFrame(); }
    Cabinet& cabinet() { return frame()->cabinet(); }

    // Recreated in init, so every test gets its own folder and cabinet file.
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_folder = 0; // a folder holding m_child
    int m_child = 0;
    int m_document = 0; // a document at the top level
    // IDs of the two Calendar rows that init inserts: a task and an income.
    int64_t m_task = 0; // Calendar rows
    int64_t m_income = 0;

    // A calendar of the test's own on the window's cabinet, with "now" fixed.
    std::unique_ptr<CCalendarView> makeView()
    {
        // The view's clock is fixedNow, so "today" is 5 November 2009 whatever the real date;
        // callers QVERIFY the result because nullptr means the window never became exposed.
        auto view = std::make_unique<CCalendarView>(frame()->workspace(), nullptr, &fixedNow);
        view->resize(1000, 640);
        view->show();
        view->initialUpdate(false);
        view->grid()->setWeeks(6);
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    }

    int64_t insertRow(const char* title, const char* start, const char* due, int complate, int priority)
    {
        // The times go in as SqlValue::raw in the unpadded form, for example "2009-11-5 9:3:0",
        // and later checks expect to read them back exactly as written.
        cabinet().db().runStatement(
            "insert into Calendar (Title, StartTime, DueTime, Complate, Priority) values (?, ?, ?, ?, ?)",
            {SqlValue::text(title), SqlValue::raw(start), SqlValue::raw(due), SqlValue(complate), SqlValue(priority)});
        // Takes the largest ID as the new row's ID, which holds while IDs keep growing.
        return cabinet().db().runScalar("select max(ID) from Calendar");
    }

    int calendarRows() { return cabinet().db().runScalar("select count(*) from Calendar"); }

private slots:
    // Builds a fresh cabinet with a folder, a document inside it and a document at the top level,
    // then opens it in the window.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath(QStringLiteral("calendar.fly"));
        QVERIFY(createCabinetFile(path.toStdString()));
        {
            // The inner scope ends this Cabinet before the window opens the same file.
            Cabinet c;
            QVERIFY(c.open(path.toStdString(), [](const std::string&) {}));
            auto add = [&](const char* title, int parent, NodeType type) {
                return test::addNode(c, title, parent, type);
            };
            m_folder = add("日历目录", 0, NodeType::Folder);
            m_child = add("目录里的资料", m_folder, NodeType::Document);
            m_document = add("独立资料", 0, NodeType::Document);
        }
        QVERIFY(app()->openCabinet(path));
        // Creates the Calendar table only if the new cabinet lacks it, so the inserts below have
        // somewhere to go.
        if (!cabinet().db().hasTable("Calendar"))
            cabinet().db().runStatement(Cabinet::kCalendarTableSql);
        // A task started at 9:03 on the fixed "today" and due on 20 December,
        // and an income on the same day.
        m_task = insertRow("写报告", "2009-11-5 9:3:0", "2009-12-20 17:0:0", 40, 2);
        // Priority -1 with Complate 50 is what the grid lists under "收入" as "+50￥ 工资"; the expense
        // added later with Priority -2 is listed with a minus sign.
        m_income = insertRow("工资", "2009-11-5 00:00:00", "1970-11-11 11:11:11", 50, -1);
    }

    void cleanup()
    {
        // Closes every view except the start page, and the short wait lets those closes take
        // effect before the next test.
        for (CDosselaView* v : frame()->views())
            if (v->pageCode() != kStartPage)
                v->close();
        QTest::qWait(50);
    }

    void gridPaintsItsCells()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        // Four weeks were shown from Sunday 1 November; now six.
        QVERIFY(model.cellDay({0, 0}) == day(2009, 11, 1));
        // A day other than today, so its fill can be told apart from today's ramp.
        const GridCell chosen = *cellOf(model, day(2009, 11, 10));
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, chosen));
        QVERIFY(model.selectedDay() == day(2009, 11, 10));

        // The grid is painted into an RGB32 image of its client size, so colours are checked
        // without reading the screen.
        QImage image(grid->clientSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            grid->paintInto(p);
        }
        const GridCell today = *cellOf(model, day(2009, 11, 5));
        const Rect t = model.paintRect(today);
        QVERIFY(model.cellPaint(today).today);
        // The selected day is filled with b(0).
        QCOMPARE(dominantColour(image, qrect(model.paintRect(chosen))), rgb(180, 205, 255));
        // Today: eight rows of the blue ramp above the list; y = top + 7 is b(42).
        QCOMPARE(dominantColour(image, QRect(t.left, t.top + 7, t.width(), 1)), rgb(211, 225, 255));
        // A day with lines gets the yellow box behind its number.
        QCOMPARE(dominantColour(image, QRect(t.right - 15, t.top, 15, 13)), rgb(255, 255, 100));
        // November (odd) is not shaded, December is.
        QCOMPARE(dominantColour(image, qrect(model.paintRect(*cellOf(model, day(2009, 11, 12))))), rgb(255, 255, 255));
        QCOMPARE(dominantColour(image, qrect(model.paintRect(*cellOf(model, day(2009, 12, 3))))), rgb(235, 235, 235));
        // The grid lines between the columns.
        const Rect second = model.cellRect({2, 1});
        // Samples one pixel on the left edge of cell {2, 1}, halfway down, where a column line is
        // drawn.
        QCOMPARE(QColor(image.pixel(second.left, second.top + second.height() / 2)), rgb(125, 174, 255));
        // Today's list shows its groups: the task under "日程/任务", the income under "收入".
        CBigCalendarTask* list = grid->dayList(today);
        QVERIFY(list->isVisible());
        QStringList texts;
        for (int k = 0; k < list->count(); ++k)
            texts << list->item(k)->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("日程/任务"), QStringLiteral("09:03 写报告"),
                                     QStringLiteral("收入"), QStringLiteral("+50￥ 工资")}));
        // The id comes from the cell position: today, 5 November, is four days after Sunday 1
        // November in the first week, so 1234 + 0 * 7 + 4 = 1238.
        QCOMPARE(list->listId(), 1234 + today.row * 7 + today.column);
    }

    void namesFollowTheLocale()
    {
        // A grid on an empty document, not tied to any window or cabinet.
        CCalendarDoc doc;
        CBigCalendarCtrl grid(doc, &fixedNow);
        grid.show(); // a hidden widget gets its size only when shown
        struct Case
        {
            QLocale locale;
            int width;
            QStringList weekdays;
            QString month; // the label of cell (0, 0): 1 November 2009
        } cases[] = {
            {QLocale(QLocale::Chinese, QLocale::China),
             900,
             {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
              QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六")},
             QStringLiteral("十一月")},
            // Too narrow for the full names: the short ones, never the first byte pair.
            {QLocale(QLocale::Chinese, QLocale::China),
             170,
             {QStringLiteral("周日"), QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
              QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六")},
             QStringLiteral("11月")},
            {QLocale(QLocale::English, QLocale::UnitedStates),
             900,
             {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
              QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
              QStringLiteral("Saturday")},
             QStringLiteral("November")},
            {QLocale(QLocale::English, QLocale::UnitedStates),
             300,
             {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
              QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")},
             QStringLiteral("Nov")},
        };
        // Each case changes both locale and width; the width alone decides between full and short
        // names, for example 170 in Chinese gives "周日" and 300 in English gives "Sun".
        for (const Case& c : cases) {
            grid.setLocale(c.locale);
            grid.resize(c.width, 400);
            QCOMPARE(grid.weekdayHeader(), c.weekdays);
            QCOMPARE(grid.monthLabelText({0, 0}), c.month);
        }
        // Five days a week: the names follow the dates shown.
        grid.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        grid.resize(900, 400);
        // With five days shown, the header's first name is that of the first date in the window,
        // which need not be the selected date; 24 December 2009 is a Thursday.
        grid.setDays(5);
        grid.goToDateAndSelect(day(2009, 11, 5));
        QCOMPARE(grid.weekdayHeader().first(), QStringLiteral("Sunday"));
        grid.goToDateAndSelect(day(2009, 12, 24));
        QCOMPARE(grid.weekdayHeader().first(), QStringLiteral("Thursday"));
    }

    void clickSelectsAndMovesTheSmallCalendar()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        // The spy checks that one click emits dayChanged exactly once.
        QSignalSpy changed(grid, &CBigCalendarCtrl::dayChanged);
        const GridCell cell = *cellOf(model, day(2009, 11, 18));
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, cell));
        QVERIFY(model.selectedDay() == day(2009, 11, 18));
        QCOMPARE(view->smallCalendar()->selectedDate(), QDate(2009, 11, 18));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(view->focusWidget(), static_cast<QWidget*>(grid));
        // And the other way: a day chosen in the small calendar moves the grid to it.
        view->smallCalendar()->setSelectedDate(QDate(2010, 3, 15));
        QVERIFY(model.selectedDay() == day(2010, 3, 15));
        QVERIFY(cellOf(model, day(2010, 3, 15)));
        // A key on the grid moves the small calendar too.
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(view->smallCalendar()->selectedDate(), QDate(2010, 3, 16));
    }

    void doubleClickOnATaskEditsTheRow()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        const GridCell today = *cellOf(model, day(2009, 11, 5));
        CBigCalendarTask* list = grid->dayList(today);
        const int line = lineWithId(model, today, m_task);
        // Index 0 is the "日程/任务" header, so the task is the first line under it.
        QCOMPARE(line, 1);
        int shown = 0;
        QString button, caption, priority;
        // These start opposite to the expected values, so each assertion proves the dialog seam
        // really set them.
        bool appointment = true, dueEnabled = false;
        QDateTime start, due;
        int64_t completion = -1;
        // The seam reads the dialog's fields, then types a title with a quote and a percent sign
        // to check that such characters reach the database intact, and presses OK.
        view->runTaskDialog = [&](CTaskShow& d) {
            ++shown;
            button = d.okButton()->text();
            caption = d.windowTitle();
            appointment = d.appointmentBox()->isChecked();
            dueEnabled = d.dueDate()->isEnabled();
            start = QDateTime(d.startDate()->date(), d.startTime()->time());
            due = QDateTime(d.dueDate()->date(), d.dueTime()->time());
            priority = d.priorityBox()->currentText();
            completion = d.completionEdit()->number();
            d.titleEdit()->setText(QStringLiteral("改过的标题 '50%'"));
            d.completionEdit()->setText(QStringLiteral("75"));
            d.okButton()->click();
            return d.result() == QDialog::Accepted;
        };
        // Double-clicks the centre of the task's item in the list's viewport, where the item
        // receives mouse events.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(line)).center());
        QTRY_COMPARE(shown, 1);
        QCOMPARE(button, QStringLiteral("修改"));
        QCOMPARE(caption, QStringLiteral("任务详情"));
        // Due in 2009 (after 2000): a task, so the due pickers are on.
        QVERIFY(!appointment);
        QVERIFY(dueEnabled);
        QCOMPARE(start, QDateTime(QDate(2009, 11, 5), QTime(9, 3, 0)));
        QCOMPARE(due, QDateTime(QDate(2009, 12, 20), QTime(17, 0, 0)));
        QCOMPARE(priority, QStringLiteral("2"));
        QCOMPARE(completion, int64_t(40));
        // Only the title and completion were changed, so the start and due strings must still read
        // back in their unpadded stored form.
        const std::string where = " from Calendar where ID=" + std::to_string(m_task);
        QCOMPARE(text(cabinet(), "select Title" + where), QStringLiteral("改过的标题 '50%'"));
        QCOMPARE(cabinet().db().runScalar("select Complate" + where), 75);
        QCOMPARE(cabinet().db().runScalar("select Priority" + where), 2);
        QCOMPARE(text(cabinet(), "select StartTime" + where), QStringLiteral("2009-11-5 9:3:0"));
        QCOMPARE(text(cabinet(), "select DueTime" + where), QStringLiteral("2009-12-20 17:0:0"));
        QCOMPARE(list->item(line)->text(), QStringLiteral("09:03 改过的标题 '50%'"));

        // Cancel writes nothing.
        const int changes = cabinet().db().runScalar("select total_changes()");
        view->runTaskDialog = [&](CTaskShow& d) {
            d.titleEdit()->setText(QStringLiteral("不要"));
            return false;
        };
        // openEntry opens the same dialog without a double-click.
        view->openEntry({EntryOrigin::Calendar, m_task});
        QCOMPARE(cabinet().db().runScalar("select total_changes()"), changes);
    }

    void deleteKeyOnAHeaderDoesNothing()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        QSignalSpy notices(view.get(), &CCalendarView::noticeRequested);
        QSignalSpy deletes(grid, &CBigCalendarCtrl::deleteRequested);
        const GridCell today = *cellOf(model, day(2009, 11, 5));
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, today));
        // The click selects the first line: the header "日程/任务".
        QCOMPARE(model.selectedLine(), 0);
        QVERIFY(!view->commandEnabled(CCalendarView::DeleteLine));
        // Neither Delete nor Return on a header changes anything: both rows remain.
        QTest::keyClick(grid, Qt::Key_Delete);
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(calendarRows(), 2);
        // Down to the task's line: Delete removes its row.
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(model.selectedLine(), 1);
        QVERIFY(view->commandEnabled(CCalendarView::DeleteLine));
        QStringList questions;
        // Answers Yes and records the question, whose time is padded ("09:03") even though the row
        // stores "9:3:0".
        view->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_COMPARE(calendarRows(), 1);
        QCOMPARE(questions, QStringList{QStringLiteral("确认删除“写报告”（2009-11-05 09:03）吗？")});
        // One request and one notice: the header's Delete, which came first, asked nothing.
        QCOMPARE(deletes.count(), 1);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("删除成功！"));
        QCOMPARE(cabinet().db().runScalar("select count(*) from Calendar where ID=" + std::to_string(m_task)), 0);
        QCOMPARE(lineWithId(model, today, m_task), -1);
    }

    void addCommandsWriteRows()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        QSignalSpy notices(view.get(), &CCalendarView::noticeRequested);
        QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, *cellOf(model, day(2009, 11, 20))));

        // An appointment: the box stays ticked, so it is due on 30 November 1979.
        view->runTaskDialog = [](CTaskShow& d) {
            if (d.okButton()->text() != QStringLiteral("确定") || !d.appointmentBox()->isChecked()
                || d.dueDate()->isEnabled())
                return false;
            d.titleEdit()->setText(QStringLiteral("开会"));
            d.okButton()->click();
            return true;
        };
        view->runCommand(CCalendarView::AddTask);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("添加成功！"));
        // The start time is the selected day, 20 November, plus the fixed clock's 10:00:00.
        QCOMPARE(columnOf(cabinet(), "StartTime", "开会"), QStringLiteral("2009-11-20 10:0:0"));
        QCOMPARE(columnOf(cabinet(), "DueTime", "开会"), QStringLiteral("1979-11-30 10:0:0"));

        // An expense typed above the stepper's end is stored as typed.
        view->runMoneyDialog = [](CMoneyDlg& d) {
            CNumberEdit* amount = d.amountEdit();
            amount->setText(QStringLiteral("9999"));
            // Two steps up from 9999 end at 10000, the stepper's end, yet the 123456 typed below
            // is stored in full.
            amount->stepBy(1);
            amount->stepBy(1);
            if (amount->number() != 10000)
                return false;
            // Digits only, at most nine of them.
            amount->setText(QString());
            amount->setFocus();
            // Letters and the minus sign are dropped and input stops after nine digits:
            // "12a3456-7890123" gives "123456789".
            QTest::keyClicks(amount, QStringLiteral("12a3456-7890123"));
            if (amount->text() != QStringLiteral("123456789"))
                return false;
            amount->setText(QStringLiteral("123456"));
            // Kind index 1 stores Priority -2, which the list shows as "-123456￥"; the money row's
            // start time is the day at midnight.
            d.kindBox()->setCurrentIndex(1);
            d.reasonBox()->setEditText(QStringLiteral("坐车"));
            d.okButton()->click();
            return true;
        };
        view->runCommand(CCalendarView::AddMoney);
        QCOMPARE(columnOf(cabinet(), "Complate", "坐车").toInt(), 123456);
        QCOMPARE(columnOf(cabinet(), "Priority", "坐车").toInt(), -2);
        QCOMPARE(columnOf(cabinet(), "StartTime", "坐车"), QStringLiteral("2009-11-20 00:00:00"));
        const GridCell chosen = *cellOf(model, day(2009, 11, 20));
        QVERIFY(grid->dayList(chosen)->findItems(QStringLiteral("-123456￥ 坐车"), Qt::MatchExactly).size() == 1);

        // A diary note on the selected day, opened in the editor.
        QSignalSpy pages(view.get(), &CCalendarView::nodePageRequested);
        view->runAddFileDialog = [](CAddFileDlg& d) {
            // The default title is built from the fixed clock's 10:00:00.
            if (d.titleEdit()->text() != QStringLiteral("日记/记事--10:00:00"))
                return false;
            d.accept();
            return true;
        };
        view->runCommand(CCalendarView::AddDiary);
        QCOMPARE(pages.count(), 1);
        const int note = pages.at(0).at(0).toInt();
        // The node id is the signal's first argument; its second argument is true for this new
        // note.
        QVERIFY(pages.at(0).at(1).toBool());
        const std::string where = " from TTree where NodeId=" + std::to_string(note);
        // The diary note is stored with ParentId -1, and its CreateTime is the selected day plus
        // the fixed clock's time.
        QCOMPARE(cabinet().db().runScalar("select ParentId" + where), -1);
        QCOMPARE(text(cabinet(), "select CreateTime" + where), QStringLiteral("2009-11-20 10:00:00"));
        QVERIFY(grid->dayList(chosen)->findItems(QStringLiteral("日记/记事--10:00:00"), Qt::MatchExactly).size() == 1);
    }

    void contextMenusRunTheirCommands()
    {
        auto view = makeView();
        QVERIFY(view);
        CBigCalendarCtrl* grid = view->grid();
        const MonthGridModel& model = grid->model();
        QString wanted;
        QStringList texts;
        std::map<QString, bool> enabled;
        // Lists the menu's entries without showing it: separators without text are skipped, so a
        // titled separator still counts; the seam returns the action whose text equals `wanted`,
        // or nullptr to choose nothing.
        view->runMenu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* pick = nullptr;
            texts.clear();
            for (QAction* a : menu.actions()) {
                if (a->isSeparator() && a->text().isEmpty())
                    continue;
                texts << a->text();
                enabled[a->text()] = a->isEnabled();
                if (a->text() == wanted)
                    pick = a;
            }
            return pick;
        };
        // A right click on a day: the grid's menu; "添加收支" starts on that day.
        int moneyShown = 0;
        QDate moneyDay;
        view->runMoneyDialog = [&](CMoneyDlg& d) {
            ++moneyShown;
            moneyDay = d.dayPicker()->date();
            return false;
        };
        // The wanted text includes its mnemonic marker, because menu texts are compared exactly.
        wanted = QStringLiteral("添加收支(&T)");
        QTest::mouseClick(grid, Qt::RightButton, {}, cellPoint(model, *cellOf(model, day(2009, 11, 12))));
        QCOMPARE(texts, (QStringList{QStringLiteral("日程/任务/理财"), QStringLiteral("添加记事&&日记"),
                                     QStringLiteral("添加日程或任务(&T)"), QStringLiteral("添加收支(&T)"),
                                     QStringLiteral("删除(&C)"), QStringLiteral("查看(&P)"),
                                     QStringLiteral("树型结构全部收缩(&A)"), QStringLiteral("树型结构全部展开(&S)"),
                                     QStringLiteral("显示/隐藏迷你日历"), QStringLiteral("显示/隐藏资料统计信息")}));
        // On 12 November, where no line is picked, the grid menu offers delete and view only
        // disabled.
        QVERIFY(!enabled[QStringLiteral("删除(&C)")]);
        QVERIFY(!enabled[QStringLiteral("查看(&P)")]);
        QCOMPARE(moneyShown, 1);
        QCOMPARE(moneyDay, QDate(2009, 11, 12));

        // A right click on a line of a day list: that line is the one "删除" removes.
        const GridCell today = *cellOf(model, day(2009, 11, 5));
        CBigCalendarTask* list = grid->dayList(today);
        const int line = lineWithId(model, today, m_income);
        QVERIFY(line > 0);
        // The day list's menu uses texts without mnemonics, unlike the grid's menu.
        wanted = QStringLiteral("删除");
        QStringList questions;
        view->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualItemRect(list->item(line)).center());
        QCOMPARE(texts, (QStringList{QStringLiteral("删除"), QStringLiteral("查看")}));
        QTRY_COMPARE(calendarRows(), 1);
        // The income's question shows only its date, while the task's question earlier also showed
        // a time.
        QCOMPARE(questions, QStringList{QStringLiteral("确认删除“工资”（2009-11-05）吗？")});
        QCOMPARE(cabinet().db().runScalar("select count(*) from Calendar where ID=" + std::to_string(m_income)), 0);
    }

    void pngExportWritesTheGrid()
    {
        auto view = makeView();
        QVERIFY(view);
        QSignalSpy notices(view.get(), &CCalendarView::noticeRequested);
        // The upper-case extension is kept as given; the final count accepts both cases so that
        // exactly one picture is found.
        const QString path = m_dir->filePath(QStringLiteral("日历.PNG"));
        view->askSavePath = [&] { return path; };
        view->runCommand(CCalendarView::ExportPng);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("导出到PNG格式图片成功，您的图片保存在：") + path);
        const QImage written(path, "PNG");
        QVERIFY(!written.isNull());
        QCOMPARE(written.size(), view->grid()->clientSize());
        QCOMPARE(QColor(written.pixel(1, 19)), rgb(180, 205, 255)); // the band's bottom row is b(0)

        // A path under folders that do not exist makes the export fail: a failure notice and no
        // file.
        const QString unwritable = m_dir->filePath(QStringLiteral("no/such/folder/日历.png"));
        view->askSavePath = [&] { return unwritable; };
        view->runCommand(CCalendarView::ExportPng);
        QCOMPARE(notices.count(), 2);
        QCOMPARE(notices.at(1).at(0).toString(), QStringLiteral("将页面导出到PNG图片格式失败！"));
        QVERIFY(!QFile::exists(unwritable));
        QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("*.png"), QStringLiteral("*.PNG")}, QDir::Files).size()
                == 1);
    }

    void calendarTabIsOneAndFollowsTheWindow()
    {
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        const int tabs = frame()->tabs()->count();
        // The link command opens the calendar tab, makes it current and shows its help notice.
        frame()->commands()->run(nullptr, *parseLinkCommand("MORVIA:CALENDAR"));
        CCalendarView* calendar = frame()->calendarView();
        QVERIFY(calendar);
        QCOMPARE(frame()->tabs()->count(), tabs + 1);
        QCOMPARE(frame()->tabs()->currentWidget(), static_cast<QWidget*>(calendar));
        QCOMPARE(frame()->tabs()->tabText(frame()->tabs()->currentIndex()), QStringLiteral("日程/任务/理财"));
        // No CDosselaView is active while the calendar tab is current.
        QVERIFY(!frame()->activeView());
        QVERIFY(notices.count() >= 1);
        QCOMPARE(notices.last().at(0).toString(), QString::fromUtf8(CCalendarView::kAutoHelpNotice));
        QCOMPARE(calendar->smallCalendar()->width(), 160);
        // The tree's calendar item finds the same tab.
        frame()->commands()->openFixedItem(kCalendarPage);
        QCOMPARE(frame()->tabs()->count(), tabs + 1);
        QCOMPARE(frame()->calendarView(), calendar);

        // Rows of the cabinet are listed; a node the tree makes is appended.
        QVERIFY(calendar->doc().find({EntryOrigin::Calendar, m_task}));
        QVERIFY(calendar->doc().find({EntryOrigin::Document, m_folder}));
        CTreeDialog* tree = frame()->treePanel();
        // The tree's dialog seam names the new folder and accepts it; it is reset right after, so
        // later tree actions get their normal dialog.
        tree->runDialog = [](CAddFileDlg& d) {
            d.titleEdit()->setText(QStringLiteral("新目录"));
            d.accept();
            return true;
        };
        QVERIFY(tree->newNodeAt(0, NodeType::Folder));
        tree->runDialog = nullptr;
        const int made = cabinet().db().runScalar("select NodeId from TTree where Title=?", {SqlValue::text("新目录")});
        const CalendarEntry* entry = calendar->doc().find({EntryOrigin::Document, made});
        QVERIFY(entry);
        QVERIFY(entry->kind == EntryKind::Document);

        // Another cabinet opened: the list is read again from it.
        const QString other = m_dir->filePath(QStringLiteral("other.fly"));
        QVERIFY(createCabinetFile(other.toStdString()));
        QVERIFY(app()->openCabinet(other));
        QVERIFY(!calendar->doc().find({EntryOrigin::Calendar, m_task}));
        QCOMPARE(frame()->calendarView(), calendar);

        // Closing the tab ends it; the next command opens a new one.
        frame()->tabs()->setCurrentWidget(calendar);
        // calendarView() is cleared at once, while removing the widget from the tab bar may come
        // later, hence the QTRY.
        emit frame()->tabs()->tabCloseRequested(frame()->tabs()->indexOf(calendar));
        QVERIFY(!frame()->calendarView());
        QTRY_VERIFY(frame()->tabs()->indexOf(calendar) < 0);
    }

    void folderEntryWithChildrenStaysAfterTheRefusal()
    {
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        frame()->openCalendar();
        CCalendarView* calendar = frame()->calendarView();
        QVERIFY(calendar);
        CBigCalendarCtrl* grid = calendar->grid();
        const MonthGridModel& model = grid->model();
        // Documents appear with the statistics switch; they were made today.
        calendar->runCommand(CCalendarView::ToggleStatistics);
        QVERIFY(model.statistics());
        // The day the nodes were made (not "now", which may have passed midnight).
        const CalendarDay today =
            CalendarTime::parse(cabinet()
                                    .db()
                                    .runQuery("select CreateTime from TTree where NodeId=" + std::to_string(m_folder))
                                    .stringOr(0))
                .day();
        grid->goToDateAndSelect(today);
        const auto cell = cellOf(model, today);
        QVERIFY(cell);
        QStringList questions;
        calendar->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        // Reselects the day by clicking another cell first, then presses Down until the wanted
        // line is reached; it returns whether the selection landed exactly on it.
        auto selectLine = [&](int line) {
            // Another day first: a click on the selected day changes nothing.
            const GridCell other = *cell == GridCell{0, 0} ? GridCell{0, 1} : GridCell{0, 0};
            QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, other));
            QTest::mouseClick(grid, Qt::LeftButton, {}, cellPoint(model, *cell));
            while (model.selectedLine() < line)
                QTest::keyClick(grid, Qt::Key_Down);
            return model.selectedLine() == line;
        };

        const int folderLine = lineWithId(model, *cell, m_folder);
        QVERIFY(folderLine > 0);
        QVERIFY(selectLine(folderLine));
        notices.clear();
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_COMPARE(questions.size(), 1);
        // The node was made today: its entry is on today's date.
        QCOMPARE(questions.at(0), QStringLiteral("确认删除资料“日历目录”（%1）吗？")
                                      .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        // The folder still has a child, so the tree refuses; the node, its entry and its line all
        // stay.
        QTRY_VERIFY(notices.count() >= 1); // the tree's refusal
        QCOMPARE(cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_folder)), 1);
        QVERIFY(calendar->doc().find({EntryOrigin::Document, m_folder}));
        QVERIFY(lineWithId(model, *cell, m_folder) >= 0);

        // A document without children goes, and its entry with it.
        const int documentLine = lineWithId(model, *cell, m_document);
        QVERIFY(selectLine(documentLine));
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_COMPARE(questions.size(), 2);
        // A document without children is removed from TTree, and its entry and line go with it.
        QTRY_COMPARE(cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_document)),
                     0);
        QVERIFY(!calendar->doc().find({EntryOrigin::Document, m_document}));
        QCOMPARE(lineWithId(model, *cell, m_document), -1);

        // Answered No: nothing is deleted.
        calendar->askYesNo = [&](const QString& q) {
            questions << q;
            return false;
        };
        QVERIFY(selectLine(lineWithId(model, *cell, m_child)));
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_COMPARE(questions.size(), 3);
        QCOMPARE(cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_child)), 1);
        // The seam is reset and the tab closed, so the next test starts without a calendar tab.
        calendar->askYesNo = nullptr;
        emit frame()->tabs()->tabCloseRequested(frame()->tabs()->indexOf(calendar));
    }
};

int main(int argc, char** argv)
{
    // The window harness creates the application and runs the test class.
    return test::runWindowTests<CalendarGuiTest>(argc, argv);
}

#include "CalendarGuiTest.moc"
