// Takes the screenshots of docs/ from the real window on the demonstration
// cabinet. Run under an X server (xvfb-run) so that pages render as a person
// sees them:
//   LANG=zh_CN.UTF-8 xvfb-run -a -s "-screen 0 1366x800x24" build/src/take_screenshots CABINET OUTDIR [--dark]
// With --dark the window takes its dark colours and only the folder and
// document pages are taken, named *-dark.png.

#include "core/calendar/CalendarCommands.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/NoticeBalloon.h"
#include "gui/app/PreferencesDialog.h"
#include "gui/calendar/CBigCalendarCtrl.h"
#include "gui/calendar/CCalendarView.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace morvia;

namespace {

// Keeps the event loop running for a fixed time, in slices of at most 50 ms, so that pending
// layout, paint and page-load events are handled before a picture is taken.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Grabs the frame's whole outer rectangle from the screen it is on and saves it in the format
// given by the path's suffix.
void shoot(CMainFrame* frame, const QString& path)
{
    // Waits 2.5 seconds first so the page just opened can finish rendering.
    settle(2500);
    QScreen* screen = frame->screen();
    // Window id 0 grabs from the whole screen, so the rectangle is in screen coordinates; main
    // moves the frame to 0,0 and sizes it to the screen beforehand.
    QPixmap shot =
        screen->grabWindow(0, frame->x(), frame->y(), frame->frameGeometry().width(), frame->frameGeometry().height());
    shot.save(path);
    qInfo("wrote %s", qPrintable(path));
}

// The side pane's tab widget: the tree panel's page holder's owner.
QTabWidget* sidePaneTabs(CMainFrame* frame)
{
    QWidget* stack = frame->treePanel()->parentWidget();
    // The tree panel sits in a page holder whose parent is the tab widget; qobject_cast gives null
    // if that parent is another kind of widget.
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// A week of a person's calendar around today, entered through the calendar's
// own commands.
void fillCalendar(CMainFrame* frame, CCalendarView* calendar)
{
    // Entries go through addTask, addMoney and addDiary with the live cabinet and document, so
    // they are stored as a user's entries would be, not only drawn.
    Cabinet& cabinet = frame->cabinet();
    CCalendarDoc& doc = calendar->doc();
    const CalendarTime now = CalendarTime::now();
    // Gives a time a number of days from today at a given hour and minute, seconds zero; for
    // example, at(-1, 21, 15) is yesterday at 21:15.
    auto at = [&](int days, int hour, int minute) {
        return CalendarTime(now.day() + std::chrono::days{days}, hour, minute, 0);
    };
    auto task = [&](const char* title, CalendarTime start, CalendarTime due, int priority, int completion,
                    bool appointment) {
        TaskForm f;
        f.title = title;
        f.start = start;
        f.due = due;
        f.priority = priority;
        f.completion = completion;
        f.appointment = appointment;
        addTask(cabinet, doc, f);
    };
    auto money = [&](const char* reason, int days, int priority, int amount) {
        MoneyForm f;
        f.reason = reason;
        f.day = now.day() + std::chrono::days{days};
        f.priority = priority;
        f.amount = amount;
        addMoney(cabinet, doc, f);
    };
    // All dates are relative to today, so the entries always fall in the week around the day the
    // tool runs.
    task("项目例会", at(0, 9, 30), at(0, 9, 30), 1, 0, true);
    task("季度报告", at(-3, 14, 0), at(2, 17, 0), 5, 60, false);
    task("和老同学吃饭", at(4, 18, 30), at(4, 18, 30), 3, 0, true);
    task("整理资料柜", at(1, 20, 0), at(8, 12, 0), 2, 20, false);
    money("工资", -2, kIncomePriority, 8000);
    money("吃饭", 0, kExpensePriority, 65);
    money("坐车", 1, kExpensePriority, 4);
    DiaryForm diary;
    diary.title = diaryTitle(at(-1, 21, 15));
    // The diary entry is filed for yesterday, and its title is built from the same time it is
    // written at.
    addDiary(cabinet, doc, diary, now.day() - std::chrono::days{1}, at(-1, 21, 15));
    // The refresh makes the grid show the new entries; selecting today puts the shown dates around
    // them.
    calendar->grid()->refresh();
    calendar->grid()->goToDateAndSelect(now.day());
}

} // namespace

// Later pictures depend on the state left by earlier steps: the empty start page comes before any
// cabinet is opened.
int main(int argc, char** argv)
{
    if (argc < 3) {
        qCritical("usage: take_screenshots CABINET OUTDIR [--dark]");
        return 2;
    }
    // Set before the application object exists so that it is in the environment when the web
    // engine starts.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ResSchemeHandler::registerSchemes();
    CDosselaApp app(argc, argv);
    const QString cabinet = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Only the third argument is checked for --dark; any further arguments are ignored.
    const bool dark = argc > 3 && QByteArray(argv[3]) == "--dark";
    QDir().mkpath(out);
    // The stored colour scheme is saved, replaced with dark for the start-up if asked, and written
    // back right after initInstance, so the saved setting ends as it was.
    const QString oldScheme = app.settings().qsettings().value(QStringLiteral("setting/ColorScheme")).toString();
    if (dark)
        app.settings().qsettings().setValue(QStringLiteral("setting/ColorScheme"), QStringLiteral("dark"));
    const bool started = app.initInstance(std::nullopt);
    app.settings().qsettings().setValue(QStringLiteral("setting/ColorScheme"), oldScheme);
    if (!started)
        return 1;
    CMainFrame* frame = app.mainFrame();
    frame->move(0, 0);
    frame->resize(frame->screen()->geometry().size());

    if (dark) {
        app.openCabinet(cabinet);
        frame->treePanel()->expandAll();
        shoot(frame, out + QStringLiteral("/folder-page-dark.png"));
        // Takes the lowest-numbered node of Type 4 that has a parent and a non-empty Link;
        // intOr(0, 0) gives 0 when no row matches, which the next check skips.
        const int document = frame->cabinet()
                                 .db()
                                 .runQuery("select NodeId from TTree where Type=4 and ParentId>0 and NodeId in (select "
                                           "NodeId from TContent where Link<>'') order by NodeId limit 1")
                                 .intOr(0, 0);
        if (document) {
            frame->openSpecialPage(document);
            frame->treePanel()->revealNode(document, false);
            shoot(frame, out + QStringLiteral("/document-page-dark.png"));
        }
        return 0;
    }

    frame->openSpecialPage(kStartPage);
    shoot(frame, out + QStringLiteral("/start-page-empty.png"));

    app.openCabinet(cabinet);
    CTreeDialog* tree = frame->treePanel();
    tree->expandAll();
    shoot(frame, out + QStringLiteral("/folder-page.png"));

    // The first folder with documents, and its first document.
    int folder = 0, document = 0;
    {
        // Same choice as the dark run, but also skipping rows with a non-empty Password; column 0
        // is the folder and column 1 the document, both 0 when nothing matches.
        CppSQLite3Query q = frame->cabinet().db().runQuery(
            "select ParentId, NodeId from TTree where Type=4 and ParentId>0 and NodeId in (select NodeId from TContent where "
            "Link<>'' and (Password is null or Password='')) order by NodeId limit 1");
        folder = q.intOr(0, 0);
        document = q.intOr(1, 0);
    }
    if (folder) {
        // The folder's title comes from the frame's state, or is empty if it has none.
        frame->openFolderPage(folder, QString::fromStdString(frame->state().title(folder).value_or("")), true);
        tree->revealNode(folder, true);
        shoot(frame, out + QStringLiteral("/subfolder-page.png"));
        frame->openSpecialPage(document);
        tree->revealNode(document, false);
        shoot(frame, out + QStringLiteral("/document-page.png"));
    }
    frame->openSearchResults(QStringLiteral("资料柜"));
    // The results are shown on the side pane's second tab; the first tab is set back afterwards so
    // later pictures show the tree.
    sidePaneTabs(frame)->setCurrentIndex(1);
    shoot(frame, out + QStringLiteral("/search-results.png"));
    sidePaneTabs(frame)->setCurrentIndex(0);

    frame->openCalendar();
    // If calendarView returns null, the calendar picture is skipped.
    if (CCalendarView* calendar = frame->calendarView()) {
        fillCalendar(frame, calendar);
        frame->balloon()->hide(); // the guide notice would cover the grid
        shoot(frame, out + QStringLiteral("/calendar.png"));
    }

    // Taken again now that a cabinet is open, unlike the empty start page taken first.
    frame->openSpecialPage(kStartPage);
    shoot(frame, out + QStringLiteral("/start-page.png"));

    PreferencesDialog preferences(app.settings(), frame);
    preferences.show();
    settle(1000);
    // The dialog is grabbed by itself with QWidget::grab rather than from the screen, after a
    // shorter 1-second settle.
    preferences.grab().save(out + QStringLiteral("/preferences.png"));
    qInfo("wrote %s", qPrintable(out + QStringLiteral("/preferences.png")));
    return 0;
}
