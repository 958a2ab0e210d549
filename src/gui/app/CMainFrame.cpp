/*
 * Builds and runs the program's main window. The constructor sets up one shared web profile with
 * the res and morvia scheme handlers, the status bar, the side pane, the command layer, the menus,
 * toolbars, tab strip, tray and hot keys; the order matters because later steps use objects made
 * by earlier ones. Menu and toolbar actions go to the active tab's view or to LinkCommands, and
 * pages open as tabs through TabManager, which reuses an open tab with the same page code. Notices
 * from any thread end in the status bar and a balloon. Quitting, logging out and replacing the
 * cabinet first settle open edits one view at a time, and the destructor tears things down in
 * dependency order.
 */
#include "gui/app/CMainFrame.h"

#include "core/pages/SearchPages.h"
#include "core/workspace/Startup.h"
#include "gui/app/ActionTable.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CSearchDialog.h"
#include "gui/app/CabinetSession.h"
#include "gui/app/EditCommands.h"
#include "gui/app/HotKeys.h"
#include "gui/app/LinkCommands.h"
#include "gui/app/MainActions.h"
#include "gui/app/NoticeBalloon.h"
#include "gui/app/PreferencesDialog.h"
#include "gui/app/ProgramIcon.h"
#include "gui/app/UpdateFlow.h"
#include "gui/calendar/CCalendarView.h"
#include "gui/transfer/CExport1Dlg.h"
#include "gui/transfer/CImportDlg.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/DarkPages.h"
#include "gui/view/RemoteContentGuard.h"
#include "gui/view/ResSchemeHandler.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineProfile>

#include <algorithm>

#include <X11/keysym.h>

namespace morvia {

namespace {

// Looks up a PNG in the icons resource folder by its bare name, e.g. "cabinet" gives
// :/res/icons/cabinet.png.
QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/res/icons/%1.png").arg(QLatin1String(name)));
}

// Parses the HTML with QTextDocument and returns its text without markup, for places that cannot
// show HTML: the one-line status pane, its tool tip and tray messages.
QString plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Ids handed to HotKeys::registerHotKey and compared in onHotKey; the two must differ for onHotKey
// to tell the keys apart.
constexpr int kHotKeyAdd = 32879;
constexpr int kHotKeyCapture = 32881;

} // namespace

CMainFrame::CMainFrame(CDosselaApp* app, ServerConfig serverConfig)
    : m_app(app)
    , m_workspace(resourceBaseFor(executablePath()), serverConfig)
{
    setWindowIcon(programIcon());
    // AutoHelp defaults to 1, so tips are on unless the setting holds 0; the destructor writes the
    // flag back.
    m_tips = m_app->settings().qsettings().value(QStringLiteral("setting/AutoHelp"), 1).toInt() != 0;

    // The views share one profile that knows the built-in schemes.
    const QString resourceBase = QString::fromStdString(m_workspace.resourceBase());
    // One named profile for every view. NoCache makes each load ask the scheme handlers and the
    // local server again instead of reusing an earlier response.
    m_profile = new QWebEngineProfile(QStringLiteral("Morvia"), this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_resHandler = new ResSchemeHandler(resourceBase, this);
    m_morviaHandler = new RefusingSchemeHandler(this);
    m_profile->installUrlSchemeHandler("res", m_resHandler);
    m_profile->installUrlSchemeHandler("morvia", m_morviaHandler);
    // The guard reads the port through a lambda each time it is asked, because the server only
    // gets its port in startListening, after this constructor has run.
    m_remoteGuard = new RemoteContentGuard([this] { return m_workspace.port(); }, this);
    m_profile->setUrlRequestInterceptor(m_remoteGuard);

    // Notices may come from connection threads: they are queued to this thread.
    m_workspace.setNoticeSink([this](const std::string& text) {
        // The text is copied on the calling thread before it is queued, so the queued call never
        // reads the caller's string.
        const QString copy = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            this, [this, copy] { showNotice(copy); }, Qt::QueuedConnection);
    });

    m_balloon = new NoticeBalloon(this);
    createStatusBar();
    createSidePane();
    // LinkCommands takes *m_tree, so createSidePane must run before this line; CabinetSession in
    // turn takes the attachments object that LinkCommands owns.
    m_commands = new LinkCommands(m_workspace, *this, *m_tree, this);
    m_session = new CabinetSession(m_workspace, m_app->settings(), m_app->history(), *m_commands->attachments(), this);
    // Before the session replaces the open cabinet, edits in open tabs are settled in a nested
    // event loop; false stops the replacement.
    m_session->mayReplace = [this] { return settleEditsNow(); };
    connect(m_session, &CabinetSession::backupFailed, this,
            [this](const QString& why) { notice(QStringLiteral("自动备份资料柜失败：") + why); });
    m_tree->beforeLosingMuch = [this] { return m_session->backupBeforeChange(); };
    m_update = new UpdateFlow(m_app->settings(), this);
    // connectRooms needs m_session and m_update, which are created just above.
    connectRooms();
    connectTree();
    // The action table must exist before the bind, menu, toolbar, tab strip and tray steps, which
    // all look actions up in it.
    m_actions = new ActionTable(MainActions::rows(), this);
    bindFileActions();
    bindViewActions();
    createMenus();
    createToolBars();
    createTabStrip();
    createTray();
    registerHotKeys();
    // updateActions uses m_operationMenu, so it can only run after createMenus.
    updateActions();
    updateCaption();
}

CMainFrame::~CMainFrame()
{
    if (m_tray)
        m_tray->hide();
    // The tips flag is saved as 1 or 0, matching the default read in the constructor.
    m_app->settings().qsettings().setValue(QStringLiteral("setting/AutoHelp"), m_tips ? 1 : 0);
    m_tabManager->saveState();
    // The update check stops its fetches and is joined.
    m_update->stop();
    // A dialog still copying cancels and joins its worker: it uses the cabinet.
    qDeleteAll(findChildren<CExport1Dlg*>());
    qDeleteAll(findChildren<CImportDlg*>());
    // Attachment work on a pool thread uses the cabinet.
    m_commands->attachments()->waitForIdle();
    // Views first (they use the profile), then the server joins its threads
    // before the cabinet they read goes away.
    QTabWidget* strip = m_tabManager->tabs();
    // Tab 0 is taken out until the strip is empty. removeTab comes before delete so the tab widget
    // never holds a deleted page; the calendar tab, if open, is deleted here too.
    while (strip->count()) {
        QWidget* w = strip->widget(0);
        strip->removeTab(0);
        delete w;
    }
    // Stopped last, after every view that loads pages from it is gone.
    m_workspace.stop();
}

bool CMainFrame::startListening()
{
    // False when the server cannot start; the application then shows an error and does not
    // continue.
    if (!m_workspace.start())
        return false;
    // The pages follow a dark desktop (the browser was told at start).
    if (CDosselaApp::darkPalette())
        installDarkPageStyle(m_profile, m_workspace.port());
    showNotice(QString::fromUtf8(ContentServer::kListeningNotice));
    return true;
}

ViewContext CMainFrame::viewContext()
{
    ViewContext context;
    context.profile = m_profile;
    context.remoteGuard = m_remoteGuard;
    context.workspace = &m_workspace;
    context.resourceBase = QString::fromStdString(m_workspace.resourceBase());
    // Lets a page that asks for a new window get a new tab through createView, with the frame's
    // zoom and connections.
    context.openWindow = [this](const PendingPage& pending) { return createView(pending); };
    return context;
}

// --- Building the window ---------------------------------------------------------

void CMainFrame::bindFileActions()
{
    // Browser commands go to the active tab; everything that acts on the
    // cabinet goes through the command layer.
    auto onView = [this](auto member) {
        // onView takes a pointer to a CDosselaView member function and returns a handler that
        // calls it on the active tab; with no view open the handler does nothing.
        return [this, member] {
            if (CDosselaView* v = activeView())
                (v->*member)();
        };
    };
    ActionTable& t = *m_actions;
    t.onTriggered(ActionId::New, [this] { newCabinet(); });
    t.onTriggered(ActionId::Open, [this] { chooseCabinet(); });
    t.onTriggered(ActionId::Compact, [this] { compactCabinet(); });
    t.onTriggered(ActionId::RestoreBackup, [this] { m_session->restoreFromBackup(); });
    t.onTriggered(ActionId::ExportCabinet, [this] { m_commands->exportCabinet(); });
    t.onTriggered(ActionId::ExportMht, [this] { m_commands->saveAs(activeView()); });
    // 32909: the calendar's picture while its tab is active, else the page's.
    t.onTriggered(ActionId::ExportPng, [this] {
        if (m_calendar && tabs()->currentWidget() == m_calendar)
            m_calendar->runCommand(CCalendarView::ExportPng);
        else
            m_commands->exportPng(activeView());
    });
    t.onTriggered(ActionId::Print, onView(&CDosselaView::printPage));
    t.onTriggered(ActionId::PrintPreview, onView(&CDosselaView::printPreview));
    t.onTriggered(ActionId::PrintSetup, [this] {
        QPrinter printer;
        QPageSetupDialog(&printer, this).exec();
    });
    t.onTriggered(ActionId::Exit, [this] { requestExit(); });
    t.onTriggered(ActionId::EditMode, [this] { m_commands->editMode(activeView()); });
    t.onTriggered(ActionId::Save, [this] { m_commands->save(activeView()); });
    t.onTriggered(ActionId::AddToCabinet, [this] { m_commands->addToCabinet(activeView()); });
    t.onTriggered(ActionId::Copy, onView(&CDosselaView::copy));
    t.onTriggered(ActionId::Cut, onView(&CDosselaView::cut));
    t.onTriggered(ActionId::Paste, [this] { m_commands->pasteClipboard(activeView()); });
    t.onTriggered(ActionId::Undo, onView(&CDosselaView::undo));
    t.onTriggered(ActionId::Find, onView(&CDosselaView::find));
    t.onTriggered(ActionId::Highlight, [this] { m_commands->highlight(activeView()); });
    // Pens 1 to 7 each get their own action; updateActions runs after the choice so the pen
    // actions show the view's new pen.
    for (int k = 1; k <= 7; ++k)
        t.onTriggered(MainActions::pen(k), [this, k] {
            m_commands->choosePen(activeView(), k);
            updateActions();
        });
}

void CMainFrame::bindViewActions()
{
    auto onView = [this](auto member) {
        return [this, member] {
            if (CDosselaView* v = activeView())
                (v->*member)();
        };
    };
    ActionTable& t = *m_actions;
    t.onTriggered(ActionId::Back, onView(&CDosselaView::goBack));
    t.onTriggered(ActionId::Forward, onView(&CDosselaView::goForward));
    t.onTriggered(ActionId::Refresh, onView(&CDosselaView::refresh));
    t.onTriggered(ActionId::StartPage, [this] { openSpecialPage(kStartPage); });
    t.onTriggered(ActionId::DirPage, [this] { m_commands->directoryPage(); });
    t.onTriggered(ActionId::SidePane, [this] { toggleSidePane(); });
    // The dock starts visible, so the action starts checked; the dock's visibilityChanged handler
    // keeps the two in step from then on.
    t.action(ActionId::SidePane)->setChecked(true);
    t.onTriggered(ActionId::Tips, [this] {
        m_tips = !m_tips;
        updateActions();
    });
    t.onTriggered(ActionId::CollapseTree, [this] { m_tree->collapseAll(); });
    t.onTriggered(ActionId::ExpandTree, [this] { m_tree->expandAll(); });
    t.onTriggered(ActionId::Capture, [this] { m_commands->screenCapture(); });
    t.onTriggered(ActionId::Calendar, [this] { m_commands->calendar(); });
    t.onTriggered(ActionId::Rss, [this] { m_commands->feedReader(); });
    t.onTriggered(ActionId::Manual, [this] { openSpecialPage(kUserManual); });
    t.onTriggered(ActionId::Update, [this] { m_commands->updatePage(); });
    t.onTriggered(ActionId::Website, [this] { m_commands->website(); });
    t.onTriggered(ActionId::About, [this] { m_app->onAbout(); });
    // For a checkable action Qt flips the check before triggered fires, so the handler reads the
    // new state and passes it on.
    t.onTriggered(ActionId::TabAutoHide,
                  [this] { setTabAutoHide(m_actions->action(ActionId::TabAutoHide)->isChecked()); });
    t.onTriggered(ActionId::TabClose,
                  [this] { setTabCloseButtons(m_actions->action(ActionId::TabClose)->isChecked()); });
    t.onTriggered(ActionId::TabButtons,
                  [this] { setTabNavigationButtons(m_actions->action(ActionId::TabButtons)->isChecked()); });
    t.onTriggered(ActionId::TabTop, [this] { setTabPosition(TabPosition::Top); });
    t.onTriggered(ActionId::TabBottom, [this] { setTabPosition(TabPosition::Bottom); });
    t.onTriggered(ActionId::TabLeft, [this] { setTabPosition(TabPosition::Left); });
    t.onTriggered(ActionId::TabRight, [this] { setTabPosition(TabPosition::Right); });
    t.onTriggered(ActionId::TabFont, [this] { m_tabManager->chooseFont(); });
    t.onTriggered(ActionId::ShowWindow, [this] { restoreFromTray(); });
    t.onTriggered(ActionId::NewDocument, [this] {
        QTreeWidgetItem* place = m_tree->tree()->currentItem();
        // A selection that is neither a folder nor a document (or no selection) puts the new
        // document under the cabinet item.
        if (!place || !(CTreeDialog::isFolderItem(place) || CTreeDialog::isDocumentItem(place)))
            place = m_tree->cabinetItem();
        m_tree->newNode(place, NodeType::Document);
    });
    t.onTriggered(ActionId::CloseTab, [this] {
        if (tabs()->count() > 0)
            closeTab(tabs()->currentIndex());
    });
    t.onTriggered(ActionId::NextTab, [this] { stepTab(1); });
    t.onTriggered(ActionId::PreviousTab, [this] { stepTab(-1); });
    // zoomActive takes +1 for the next larger level, -1 for the next smaller one and 0 to return
    // to the default zoom.
    t.onTriggered(ActionId::ZoomIn, [this] { zoomActive(1); });
    t.onTriggered(ActionId::ZoomOut, [this] { zoomActive(-1); });
    t.onTriggered(ActionId::ZoomReset, [this] { zoomActive(0); });
    t.onTriggered(ActionId::Preferences, [this] { showPreferences(); });
    t.onTriggered(ActionId::NextPane, [this] { focusPane(1); });
    t.onTriggered(ActionId::PreviousPane, [this] { focusPane(-1); });
}

void CMainFrame::showPreferences()
{
    PreferencesDialog dialog(m_app->settings(), this);
    // runPreferences is a seam: when set it replaces the modal exec and decides whether the dialog
    // counts as accepted. A cancelled dialog changes nothing here.
    if (!(runPreferences ? runPreferences(dialog) : dialog.exec() == QDialog::Accepted))
        return;
    // What can change at once does.
    m_tips = dialog.tips()->isChecked();
    // Every open tab is reset to the new default zoom, losing zoom steps made on single tabs.
    for (CDosselaView* v : views())
        v->setZoomFactor(defaultZoom());
    m_session->startBackups();
    updateActions();
}

double CMainFrame::defaultZoom() const
{
    // Percent, as the preferences show it; WebEngine takes 25-500%.
    const int percent = m_app->settings().qsettings().value(QStringLiteral("setting/PageZoom"), 100).toInt();
    // The setting is a percent, clamped to WebEngine's range: 150 gives 1.5, 1000 gives 5.0, 10
    // gives 0.25.
    return std::clamp(percent, 25, 500) / 100.0;
}

void CMainFrame::stepTab(int step)
{
    const int count = tabs()->count();
    // Adding count keeps the sum non-negative before the modulo: with 4 tabs at index 0, step -1
    // gives (0 - 1 + 4) % 4 = 3, the last tab. One tab or none does nothing.
    if (count > 1)
        tabs()->setCurrentIndex((tabs()->currentIndex() + step + count) % count);
}

void CMainFrame::zoomActive(int step)
{
    CDosselaView* view = activeView();
    if (!view)
        return;
    // The steps browsers use.
    static const double levels[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                    1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
    const double now = view->zoomFactor();
    double next = defaultZoom();
    // Stepping in takes the first level above the current zoom: at 1.0 that is 1.1, at 1.2 it is
    // 1.25; at 5.0 none is larger and 5.0 stays. The 0.001 margin absorbs float drift so a factor
    // read back as 0.9999 does not count as below 1.0.
    if (step > 0) {
        next = levels[std::size(levels) - 1];
        for (double l : levels)
            if (l > now + 0.001) {
                next = l;
                break;
            }
    } else if (step < 0) {
        next = levels[0];
        for (double l : levels)
            if (l < now - 0.001)
                next = l;
    }
    view->setZoomFactor(next);
    // The notice shows the rounded percent, e.g. 0.67 shows as 67%.
    notice(QStringLiteral("缩放：%1%").arg(qRound(next * 100)));
}

void CMainFrame::focusPane(int step)
{
    // The panes in order, those that can take the keyboard now.
    // The page first: from it F6 goes to the side pane, as it starts there.
    QList<QWidget*> panes;
    // The tree and search box join the cycle only while the dock is visible; with it hidden only
    // the page remains.
    const bool side = m_dock->isVisible();
    if (QWidget* page = tabs()->currentWidget()) {
        auto* view = qobject_cast<CDosselaView*>(page);
        // A view's focus proxy is the widget that really takes the keyboard, so that is what gets
        // the focus.
        panes.append(view && view->focusProxy() ? view->focusProxy() : page);
    }
    if (side) {
        panes.append(m_tree->tree());
        panes.append(m_search->searchBox());
    }
    if (panes.isEmpty())
        return;
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    // Focus on a pane's child (the search box's popup, a tree editor) counts as being in that
    // pane.
    for (int i = 0; i < panes.size(); ++i)
        if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
            at = i;
    // Nothing of ours has the keyboard: F6 starts at the tree, Shift+F6 at the search pane.
    const int next =
        at < 0 ? (step > 0 ? 0 : int(panes.size()) - 1) : (at + step + int(panes.size())) % int(panes.size());
    QWidget* target = panes[next];
    // The side tab holding the target is made current first; a widget on a hidden tab cannot take
    // the focus.
    if (target == m_tree->tree())
        m_sideTabs->setCurrentWidget(m_tree);
    else if (target == m_search->searchBox())
        m_sideTabs->setCurrentWidget(m_search);
    target->setFocus(Qt::ShortcutFocusReason);
    // A tree without a current item gets the cabinet item, so arrow keys have a place to start
    // from.
    if (target == m_tree->tree() && !m_tree->tree()->currentItem() && m_tree->cabinetItem())
        m_tree->tree()->setCurrentItem(m_tree->cabinetItem());
    if (target == m_search->searchBox())
        m_search->searchBox()->selectAll();
}

void CMainFrame::createMenus()
{
    // The menus are taken by position: 0 is the file menu, 1 the operation menu, 3 the tools menu.
    // value() yields nullptr when a menu is absent, but updateActions and connectCalendar use the
    // operation and tools menus without a check.
    const QList<QMenu*> menus = m_actions->buildMenuBar(menuBar(), MainActions::menuBar());
    m_operationMenu = menus.value(1);
    m_toolsMenu = menus.value(3);
    // The cabinets opened last, as the start page lists them.
    if (QMenu* file = menus.value(0)) {
        auto* recent = new QMenu(QStringLiteral("最近打开的资料柜(&R)"), file);
        recent->setObjectName(QStringLiteral("recentCabinets"));
        file->insertMenu(m_actions->action(ActionId::CloseTab), recent);
        // The list is rebuilt each time the menu opens, so it always shows the current history.
        connect(recent, &QMenu::aboutToShow, this, [this, recent] {
            recent->clear();
            const std::vector<std::string> paths = m_app->history().recent();
            for (size_t i = 0; i < paths.size(); ++i) {
                const QString path = QString::fromStdString(paths[i]);
                QString shown = path;
                // A literal '&' in a path is doubled so Qt shows it instead of taking it as a
                // mnemonic; the leading "&1", "&2" make the numbers the accelerators.
                shown.replace(QLatin1Char('&'), QLatin1String("&&"));
                QAction* a = recent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
                connect(a, &QAction::triggered, this, [this, path] { openCabinet(path); });
            }
            if (paths.empty())
                recent->addAction(QStringLiteral("（无）"))->setEnabled(false);
        });
    }
}

void CMainFrame::createToolBars()
{
    m_mainBar = addToolBar(QStringLiteral("标准"));
    m_mainBar->setObjectName(QStringLiteral("MainToolBar"));
    m_mainBar->setIconSize(QSize(24, 24));
    // showTipBelowToolButton finds buttons by their index in this bar's actions, so the order of
    // MainActions::mainToolBar() fixes those indices.
    m_actions->fillToolBar(m_mainBar, MainActions::mainToolBar());

    m_toolsBar = addToolBar(QStringLiteral("工具"));
    m_toolsBar->setObjectName(QStringLiteral("ToolsToolBar"));
    m_toolsBar->setIconSize(QSize(24, 24));
    m_actions->fillToolBar(m_toolsBar, MainActions::toolsToolBar());
}

void CMainFrame::createStatusBar()
{
    // Four panes: pane 0 holds a fixed "ready" text, the info pane stretches, the progress pane
    // follows and pane 3 stays at the right edge.
    m_pane0 = new QLabel(QStringLiteral("就绪"), this);
    m_infoPane = new QLabel(this);
    m_progressPane = new QLabel(this);
    m_pane3 = new QLabel(this);
    m_pane0->setMinimumWidth(200);
    m_infoPane->setMinimumWidth(200);
    m_progressPane->setMinimumWidth(500);
    // Plain text, so showStatus and gesture text are shown as given and never read as HTML.
    m_infoPane->setTextFormat(Qt::PlainText);
    m_progressPane->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_pane0);
    statusBar()->addWidget(m_infoPane, 1);
    statusBar()->addWidget(m_progressPane);
    statusBar()->addPermanentWidget(m_pane3);
}

void CMainFrame::createSidePane()
{
    m_dock = new QDockWidget(QStringLiteral("侧边栏"), this);
    m_dock->setObjectName(QStringLiteral("ControlBar"));
    m_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    m_sideTabs = new QTabWidget(m_dock);
    m_tree = new CTreeDialog(m_workspace, m_sideTabs);
    m_search = new CSearchDialog(m_sideTabs);
    auto* about = new QTextBrowser(m_sideTabs);
    QFile aboutFile(QStringLiteral(":/res/ABOUT.HTML"));
    if (aboutFile.open(QIODevice::ReadOnly))
        about->setHtml(QString::fromUtf8(aboutFile.readAll()));
    about->setOpenExternalLinks(true);
    // Tab indices matter: onSideTabChanged treats index 1 as the search tab.
    m_sideTabs->addTab(m_tree, icon("cabinet"), QStringLiteral("资料目录"));
    m_sideTabs->addTab(m_search, icon("find"), QStringLiteral("检索/统计"));
    m_sideTabs->addTab(about, QStringLiteral("关于"));
    m_sideTabs->setCurrentIndex(0);
    connect(m_sideTabs, &QTabWidget::currentChanged, this, &CMainFrame::onSideTabChanged);
    m_dock->setWidget(m_sideTabs);
    m_dock->setMinimumWidth(260);
    addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    resizeDocks({m_dock}, {300}, Qt::Horizontal);
    // The null check is there because this runs before the action table is built in the
    // constructor, and the dock may already report a visibility change.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (m_actions)
            m_actions->action(ActionId::SidePane)->setChecked(visible);
    });

    connect(m_search, &CSearchDialog::searchRequested, this, [this](const QString& text) {
        if (!cabinetOpen())
            return;
        // The highlight box takes the text even when it is empty; only a non-empty text opens the
        // results page.
        m_search->highlightBox()->setText(text);
        if (!text.isEmpty())
            openSearchResults(text);
    });
    connect(m_search, &CSearchDialog::statisticsRequested, this, &CMainFrame::openStatistics);
    connect(m_search, &CSearchDialog::highlightRequested, this, [this] { m_commands->highlight(activeView()); });
}

void CMainFrame::connectRooms()
{
    connect(m_session, &CabinetSession::opened, this, &CMainFrame::afterCabinetOpened);
    connect(m_session, &CabinetSession::created, this, [this](const QString& path) {
        closeNodeWindows();
        QThread::msleep(50);
        notice(QStringLiteral("资料柜创建成功，位置是：") + path);
    });
    connect(m_update, &UpdateFlow::noticeRequested, this, &CMainFrame::notice);
    connect(m_update, &UpdateFlow::installRequested, this, &CMainFrame::installUpdate);
}

void CMainFrame::connectTree()
{
    connect(m_tree, &CTreeDialog::noticeRequested, this, &CMainFrame::notice);
    connect(m_tree, &CTreeDialog::folderPageRequested, this,
            [this](int id, const QString& title) { openFolderPage(id, title, true); });
    connect(m_tree, &CTreeDialog::nodePageRequested, this, &CMainFrame::openNodePage);
    connect(m_tree, &CTreeDialog::fixedItemActivated, m_commands, &LinkCommands::openFixedItem);
    connect(m_tree, &CTreeDialog::webPageRequested, this,
            [this](const QString& url, const QString& title) { openWebPage(url, title, kWebPage); });
    connect(m_tree, &CTreeDialog::openCabinetRequested, this, &CMainFrame::chooseCabinet);
    connect(m_tree, &CTreeDialog::temporaryDocumentRequested, m_commands, &LinkCommands::temporaryDocument);
    connect(m_tree, &CTreeDialog::importRequested, m_commands, &LinkCommands::importInto);
    connect(m_tree, &CTreeDialog::folderChanged, this, [this] { refreshFolderWindow(); });
    connect(m_tree, &CTreeDialog::nodeRenamed, this, &CMainFrame::refreshNodeWindow);
    connect(m_tree, &CTreeDialog::nodeDeleted, this, &CMainFrame::closeNodeWindow);
    // The calendar lists every node by its day.
    connect(m_tree, &CTreeDialog::nodeCreated, this, [this](int id, const QString& title, int parentId) {
        // The calendar exists only while its tab is open, so each handler checks for it.
        if (m_calendar)
            m_calendar->appendNode(id, title, parentId);
    });
    connect(m_tree, &CTreeDialog::nodeDeleted, this, [this](int id) {
        if (m_calendar)
            m_calendar->nodeDeleted(id);
    });
    // Imported documents keep the days of their source, and a rename changes
    // day lines: the calendar reads its list again, once per burst.
    auto reloadCalendar = [this] {
        // Coalesces bursts: the first signal queues one zero-time timer and later ones return at
        // once, so importing fifty documents reloads the calendar once. The timer checks
        // m_calendar again because the tab may close before it fires.
        if (!m_calendar || m_calendarReloadQueued)
            return;
        m_calendarReloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_calendarReloadQueued = false;
            if (m_calendar)
                m_calendar->reload();
        });
    };
    connect(m_tree, &CTreeDialog::documentsImported, this, reloadCalendar);
    connect(m_tree, &CTreeDialog::nodeRenamed, this, reloadCalendar);
}

void CMainFrame::onSideTabChanged(int index)
{
    // The blocker keeps the index reset from calling this handler again; m_lastSideTab only
    // records tabs that were allowed.
    if (index == 1 && !cabinetOpen()) {
        // The search tab needs a cabinet: stay where we were.
        QSignalBlocker block(m_sideTabs);
        m_sideTabs->setCurrentIndex(m_lastSideTab);
        notice(QStringLiteral(
            "您点击了\"检索和统计\"标签页，但是系统检测到没有资料柜被打开，此状态下无法使用\"检索和统计\"功能。"));
        return;
    }
    m_lastSideTab = index;
}

void CMainFrame::createTabStrip()
{
    // TabManager reads its saved settings when it is made; the lines below copy them into the
    // checkable actions.
    m_tabManager = new TabManager(m_app->settings().qsettings(), this);
    connect(m_tabManager, &TabManager::closeRequested, this, &CMainFrame::closeTab);
    connect(m_tabManager, &TabManager::currentChanged, this, [this] { updateActions(); });
    // The strip's settings were read: the menu shows them.
    m_actions->action(ActionId::TabAutoHide)->setChecked(m_tabManager->autoHide());
    m_actions->action(ActionId::TabClose)->setChecked(m_tabManager->closeButtons());
    m_actions->action(ActionId::TabButtons)->setChecked(m_tabManager->navigationButtons());
    // setTabPosition both applies the position and checks the matching radio action.
    setTabPosition(m_tabManager->position());
}

QTabWidget* CMainFrame::tabs() const
{
    return m_tabManager->tabs();
}

void CMainFrame::setTabAutoHide(bool on)
{
    m_actions->action(ActionId::TabAutoHide)->setChecked(on);
    m_tabManager->setAutoHide(on);
}

void CMainFrame::setTabCloseButtons(bool on)
{
    m_actions->action(ActionId::TabClose)->setChecked(on);
    m_tabManager->setCloseButtons(on);
}

void CMainFrame::setTabNavigationButtons(bool on)
{
    m_actions->action(ActionId::TabButtons)->setChecked(on);
    m_tabManager->setNavigationButtons(on);
}

void CMainFrame::setTabPosition(TabPosition position)
{
    m_tabManager->setPosition(position);
    const ActionId checked[] = {ActionId::TabTop, ActionId::TabBottom, ActionId::TabLeft, ActionId::TabRight};
    // Indexes the actions by the enum's value; & 3 keeps the index among the four entries.
    m_actions->action(checked[static_cast<int>(position) & 3])->setChecked(true);
}

void CMainFrame::createTray()
{
    // With no tray, closeEvent goes to requestExit instead of hiding the window.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // without a tray, closing the window ends the program
    m_tray = new QSystemTrayIcon(programIcon(), this);
    m_tray->setToolTip(CDosselaApp::productTitle());
    auto* menu = new QMenu(this);
    menu->setTitle(QStringLiteral("Morvia"));
    menu->addSection(QStringLiteral("Morvia"));
    m_actions->fillMenu(menu, MainActions::trayMenu());
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles the window; context-menu and other activations are left to
        // the tray's own handling.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (isVisible())
            hideToTray(QStringLiteral(
                "程序已经最小化到<font color=\"blue\">托盘</font>了，您可以<font color=\"blue\">左键单击</font>托盘图标重新激活它，<font color=\"blue\">右键单击</font>托盘图标将<font color=\"red\">退出程序</font>。"));
        else
            restoreFromTray();
    });
    m_tray->show();
}

void CMainFrame::registerHotKeys()
{
    m_hotKeys = new HotKeys(this);
    // Both failures are gathered into one notice instead of two balloons in a row.
    QString failures;
    if (!m_hotKeys->registerHotKey(kHotKeyAdd, XK_a))
        failures += QStringLiteral(
            "注册<font color=\"blue\"> Win+A</font> 热键<font color=\"red\">失败</font>，将不能使用热键添加资料功能！\n");
    if (!m_hotKeys->registerHotKey(kHotKeyCapture, XK_z))
        failures += QStringLiteral(
            "注册 <font color=\"blue\">Win+Z </font>热键<font color=\"red\">失败</font>，将不能截图功能！");
    connect(m_hotKeys, &HotKeys::activated, this, &CMainFrame::onHotKey);
    if (!failures.isEmpty())
        notice(failures);
}

void CMainFrame::onHotKey(int id)
{
    // The capture key works with or without a cabinet.
    if (id == kHotKeyCapture) {
        m_commands->screenCapture();
        return;
    }
    if (cabinetOpen()) {
        // The copy keys go to the window in front first; oneClickAdd is queued so it runs after
        // control returns to the event loop, not inside this handler.
        HotKeys::sendCopyKeys();
        QMetaObject::invokeMethod(m_commands, &LinkCommands::oneClickAdd, Qt::QueuedConnection);
    } else {
        // Without a cabinet, the explanation points at the main toolbar's lower left.
        const QPoint at = m_mainBar->mapToGlobal(QPoint(20, m_mainBar->height() - 10));
        m_balloon->showAt(
            QStringLiteral(
                "您刚刚使用了<font color=\"blue\"><b>一键添加</b></font>功能来添加您选择的内容，<br>但是系统没有检测到打开的资料柜，所以这个操作<br>并没有起作用。"),
            at);
    }
    // In every case the window comes back from the tray and is raised.
    restoreFromTray();
    activateWindow();
    raise();
}

void CMainFrame::updateActions()
{
    CDosselaView* v = activeView();
    ActionTable::State state;
    state.cabinetOpen = cabinetOpen();
    state.hasView = v != nullptr;
    // With no view the state uses page code 1 and pen 0.
    state.pageCode = v ? v->pageCode() : 1;
    state.editing = v && v->editMode();
    state.document = v && v->doc().kind == kCabinetDocument;
    state.calendar = m_calendar && tabs()->currentWidget() == m_calendar;
    state.pen = v ? v->pen() : 0;
    state.tips = m_tips;
    m_actions->update(state);
    // The calendar tab has menus of its own.
    m_operationMenu->menuAction()->setVisible(!state.calendar);
    if (m_calendar)
        for (QMenu* menu : m_calendar->menus())
            menu->menuAction()->setVisible(state.calendar);
}

void CMainFrame::updateCaption()
{
    // The product title last: Qt adds the application's display name unless
    // the title already ends with it.
    const std::string path = cabinet().isOpen() ? cabinet().path() : std::string();
    const QString product = CDosselaApp::productTitle();
    // Only the file name is shown, e.g. a cabinet at /home/u/notes.db gives "notes.db - " followed
    // by the product title.
    if (path.empty())
        setWindowTitle(product);
    else
        setWindowTitle(QFileInfo(QString::fromStdString(path)).fileName() + QStringLiteral(" - ") + product);
}

// --- Update check ------------------------------------------------------------------

void CMainFrame::startUpdateCheck()
{
    m_update->start();
}

bool CMainFrame::updateCheckBusy() const
{
    return m_update->busy();
}

void CMainFrame::installUpdate(const QString& package)
{
    // The desktop's package installer asks for the rights it needs; this
    // program never runs the package itself and keeps running.
    if (m_commands->attachments()->openWithProgram(package))
        notice(QStringLiteral("已打开更新程序，请按安装程序的提示完成更新：") + package);
    else
        notice(QStringLiteral("无法打开更新程序，请手动安装：") + package);
}

// --- Notices, tips and progress ----------------------------------------------------

void CMainFrame::notice(const QString& text)
{
    // Callable from any thread: on the window's thread the notice shows at once, elsewhere a copy
    // is queued to it.
    if (QThread::currentThread() == thread()) {
        showNotice(text);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, text] { showNotice(text); }, Qt::QueuedConnection);
}

void CMainFrame::showNotice(const QString& text)
{
    // The pane keeps one line (a "<br>" would make the status bar taller);
    // the whole notice is in the balloon and the pane's tool tip.
    const QString whole = plain(text);
    // Only the first line goes in the pane, cut at the first newline and then at the first
    // paragraph separator; the tool tip keeps the whole text.
    m_infoPane->setText(QStringLiteral("信息：") + whole.section(QChar(u'\n'), 0, 0).section(QChar(0x2029), 0, 0));
    m_infoPane->setToolTip(whole);
    // No balloon while the window is hidden (in the tray) or the pane is not shown; the pane text
    // and noticeShown still happen.
    if (isVisible() && m_infoPane->isVisible()) {
        // The balloon points at the information pane, from above it.
        const QPoint at = m_infoPane->mapToGlobal(QPoint(qMin(m_infoPane->width() / 3, 120), 0));
        m_balloon->showAt(text, at, 5000, 0, true);
    }
    emit noticeShown(text);
}

QString CMainFrame::progressText(int total, int index)
{
    if (total <= 0)
        return QString();
    // index is zero-based: total 4 and index 1 give 50%, then 50 * 8 / 10 + 1 = 41 bars; the last
    // item (index 3) gives 100% and 81 bars. A total of 0 or less gives an empty text.
    const int percent = (index + 1) * 100 / total;
    return QString::number(percent) + QStringLiteral("% ") + QString(percent * 8 / 10 + 1, QLatin1Char('|'));
}

void CMainFrame::showProgress(int total, int index)
{
    m_progressPane->setText(progressText(total, index));
}

void CMainFrame::showStatus(const QString& text)
{
    m_infoPane->setText(text);
}

void CMainFrame::showProgressText(const QString& text)
{
    m_progressPane->setText(text);
}

void CMainFrame::showTipBelowToolButton(int index, const QString& html, bool always)
{
    // always shows the tip even with tips switched off; an index outside the toolbar's actions
    // shows nothing.
    if (!m_tips && !always)
        return;
    const QList<QAction*> actions = m_mainBar->actions();
    if (index < 0 || index >= actions.size())
        return;
    const QRect r = m_mainBar->actionGeometry(actions[index]);
    showTipAt(m_mainBar->mapToGlobal(QPoint(r.left(), r.bottom() - 10)), html);
}

void CMainFrame::showTipAt(const QPoint& global, const QString& html)
{
    m_balloon->showAt(html, global);
}

// --- Tabs ----------------------------------------------------------------------------

QList<CDosselaView*> CMainFrame::views() const
{
    return m_tabManager->views();
}

CDosselaView* CMainFrame::activeView() const
{
    return m_tabManager->activeView();
}

CDosselaView* CMainFrame::findView(int pageCode) const
{
    return m_tabManager->findView(pageCode);
}

CDosselaView* CMainFrame::createView(const PendingPage& pending)
{
    auto* view = new CDosselaView(viewContext(), pending, tabs());
    // The zoom is only set when the default differs from 1.0, the view's own starting factor.
    if (const double zoom = defaultZoom(); zoom != 1.0)
        view->setZoomFactor(zoom);
    // The view is added and connected before initialUpdate, so signals sent during its first load
    // already reach the frame and command layer.
    m_tabManager->addView(view);
    connectView(view);
    view->initialUpdate();
    return view;
}

void CMainFrame::connectView(CDosselaView* view)
{
    // m_commands is the context object, so the connection ends when either the view or the command
    // layer is destroyed.
    connect(view, &CDosselaView::commandRequested, m_commands,
            [this, view](const LinkCommand& command) { m_commands->run(view, command); });
    connect(view, &CDosselaView::closeRequested, this, [this, view] { closeView(view); });
    connect(view, &CDosselaView::noticeRequested, this, &CMainFrame::notice);
    connect(view, &CDosselaView::gestureMade, this, [this, view](const QString& letters) {
        m_progressPane->setText(QStringLiteral("鼠标手势：") + letters);
        m_commands->gesture(view, letters);
    });
    connect(view, &CDosselaView::folderShown, this, [this, view](int folder) { onFolderShown(view, folder); });
    connect(view, &CDosselaView::editModeChanged, this, [this] { updateActions(); });
    connect(view, &CDosselaView::tipRequested, this,
            [this](int button, const QString& html) { showTipBelowToolButton(button, html); });
    connect(view, &CDosselaView::filesDropped, this,
            [this, view](const QStringList& paths) { m_commands->edit()->dropFiles(view, paths); });
    connect(view, &CDosselaView::contextMenuRequested, this, [this](const QPoint& at) {
        if (m_operationMenu)
            m_operationMenu->exec(at);
    });
}

void CMainFrame::onFolderShown(CDosselaView* view, int folderId)
{
    // Caption, tree selection and current folder follow the folder the tab
    // actually shows (after back and forward too), never the one asked for.
    const std::string title = state().title(folderId).value_or(std::string());
    // Folder 0 is the cabinet's root and gets a fixed caption instead of a title looked up in the
    // state.
    view->setDocumentTitle(QStringLiteral("【目录】") + QString::fromStdString(folderId == 0 ? "资料柜" : title));
    state().setCurrentFolder(folderId);
    // The same folder again (a refresh after an import, a paste) keeps what
    // the tree selected meanwhile, such as the documents just imported.
    if (folderId != m_revealedFolder) {
        // afterCabinetOpened sets m_revealedFolder to -1, so the first folder shown in a new
        // cabinet is always revealed in the tree.
        m_revealedFolder = folderId;
        m_tree->revealNode(folderId, false);
    }
}

void CMainFrame::closeView(CDosselaView* view)
{
    if (!view)
        return;
    // A tab with unsaved edits asks first (and may save before it goes).
    QPointer<CDosselaView> guarded(view);
    // holdClose returns true when it takes over (asking about unsaved edits) and calls back later;
    // the QPointer lets that callback see a null view if the tab went in the meantime.
    if (m_commands->edit()->holdClose(view, [this, guarded] { closeViewNow(guarded); }))
        return;
    closeViewNow(view);
}

void CMainFrame::closeViewNow(CDosselaView* view)
{
    if (!view)
        return;
    const int code = view->pageCode();
    m_tabManager->remove(view);
    // Deleted later because this may run from the view's own signal, while its code is still on
    // the stack.
    view->deleteLater();
    // The tips below only follow when tips are on, and only for the directory and start pages.
    if (!m_tips)
        return;
    if (code == kDirectoryPage) {
        showTipBelowToolButton(
            17,
            QStringLiteral(
                "您刚刚关闭了目录索引页面，您可以点击\"目录页面\"按钮，再次打开目录索引页面；当然，这个操作也可以用于快速回到目录索引页面。"));
    } else if (code == kStartPage) {
        m_sideTabs->setCurrentIndex(0);
        showTipAt(
            m_tree->mapToGlobal(QPoint(60, 10)),
            QStringLiteral(
                "您刚刚关闭了开始任务页面，您可以点击此处\"Morvia\"按钮，再次打开开始任务页面；当然，这个操作也可以用于快速回到开始任务页面。"));
    }
}

void CMainFrame::closeTab(int index)
{
    // The calendar is not a CDosselaView, so it is removed here. m_calendar is cleared before
    // updateActions, which then shows the operation menu again; the calendar's menus are deleted
    // with it.
    if (m_calendar && tabs()->widget(index) == m_calendar) {
        // Its menus go with it.
        QWidget* calendar = m_calendar;
        m_calendar = nullptr;
        tabs()->removeTab(index);
        calendar->deleteLater();
        updateActions();
        return;
    }
    if (auto* view = qobject_cast<CDosselaView*>(tabs()->widget(index)))
        closeView(view);
}

void CMainFrame::openSpecialPage(int code)
{
    // A tab already showing this page code is brought forward instead of opening a second one.
    if (CDosselaView* v = findView(code)) {
        m_tabManager->activate(v);
        return;
    }
    PendingPage p;
    p.pageCode = code;
    p.kind = code != 0 ? kCabinetDocument : kOtherPage;
    // Positive codes are node ids, as in openNodePage, so only they have a title in the state.
    if (code > 0)
        p.title = QString::fromStdString(state().title(code).value_or(std::string()));
    createView(p);
}

void CMainFrame::openNodePage(int nodeId, bool editMode, bool pasteClipboard)
{
    if (CDosselaView* v = findView(nodeId)) {
        m_tabManager->activate(v);
        return;
    }
    PendingPage p;
    p.pageCode = nodeId;
    p.kind = kCabinetDocument;
    p.editMode = editMode;
    p.pasteClipboard = pasteClipboard;
    p.title = QString::fromStdString(state().title(nodeId).value_or(std::string()));
    createView(p);
}

void CMainFrame::openFolderPage(int folderId, const QString& title, bool navigate)
{
    const QString url = QString::fromStdString(m_workspace.pageUrl(PageRoute::Folder, folderId));
    const QString caption = QStringLiteral("【目录】") + title;
    // All folders share the one directory tab. The same URL is reloaded; another URL is loaded
    // only when navigate is set; the caption is updated either way.
    if (CDosselaView* v = findView(kDirectoryPage)) {
        m_tabManager->activate(v);
        if (v->url().toString() == url)
            v->reloadPage();
        else if (navigate)
            v->load(QUrl(url));
        v->setDocumentTitle(caption);
        return;
    }
    PendingPage p;
    p.pageCode = kDirectoryPage;
    p.kind = kOtherPage;
    p.title = caption;
    p.url = url;
    createView(p);
}

void CMainFrame::openWebPage(const QString& url, const QString& title, int code)
{
    for (CDosselaView* v : views()) {
        // A tab matches by its document URL or by the URL it currently shows. Search results
        // reload because the search string in the state has changed while the URL stays the same.
        if (v->doc().url == url || v->url().toString() == url) {
            m_tabManager->activate(v);
            if (code == kSearchResults)
                v->reloadPage();
            return;
        }
    }
    PendingPage p;
    p.pageCode = code;
    p.kind = kOtherPage;
    p.title = title;
    p.url = url;
    createView(p);
}

void CMainFrame::openSearchResults(const QString& text)
{
    // The search page's URL carries no text: the string is put in the state first and the page is
    // built from it.
    state().setSearchString(text.toStdString());
    openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Search)), QStringLiteral("检索结果"),
                kSearchResults);
}

void CMainFrame::openStatistics(int order)
{
    // The order indexes kStatisticsLabels, so values outside 0 to 5 are ignored.
    if (order < 0 || order > 5)
        return;
    openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Statistics, order)),
                QStringLiteral("统计:") + QString::fromUtf8(SearchPages::kStatisticsLabels[order]), kWebPage);
}

void CMainFrame::openCalendar()
{
    // At most one calendar tab exists; asking again only brings it forward.
    if (m_calendar) {
        m_tabManager->activate(m_calendar);
        return;
    }
    auto* calendar = new CCalendarView(m_workspace, tabs());
    m_calendar = calendar;
    connectCalendar(calendar);
    m_tabManager->addTab(calendar, icon("calendar"), calendar->title());
    calendar->initialUpdate(m_tips);
    updateActions();
}

CCalendarView* CMainFrame::calendarView() const
{
    return m_calendar;
}

void CMainFrame::connectCalendar(CCalendarView* calendar)
{
    // The calendar's menus stand in for the operation menu while its tab is active.
    const QList<QMenu*> menus = calendar->menus();
    // The calendar's first menu goes before the operation menu and the others before the tools
    // menu; updateActions shows them only while the calendar tab is current.
    if (!menus.isEmpty())
        menuBar()->insertMenu(m_operationMenu->menuAction(), menus.first());
    for (qsizetype i = 1; i < menus.size(); ++i)
        menuBar()->insertMenu(m_toolsMenu->menuAction(), menus[i]);
    connect(calendar, &CCalendarView::noticeRequested, this, &CMainFrame::notice);
    connect(calendar, &CCalendarView::nodePageRequested, this,
            [this](int nodeId, bool editMode) { openNodePage(nodeId, editMode); });
    connect(calendar, &CCalendarView::deleteNodeRequested, m_tree, &CTreeDialog::deleteNode);
    connect(calendar, &CCalendarView::directoryPageRequested, this, [this] {
        if (cabinetOpen())
            openFolderPage(0, QStringLiteral("资料柜"), true);
    });
    connect(calendar, &CCalendarView::collapseTreeRequested, m_tree, &CTreeDialog::collapseAll);
    connect(calendar, &CCalendarView::expandTreeRequested, m_tree, &CTreeDialog::expandAll);
}

void CMainFrame::refreshNodeWindow(int nodeId, const QString& title)
{
    if (CDosselaView* v = findView(nodeId)) {
        // An empty title keeps the tab's caption and only reloads the page.
        if (!title.isEmpty())
            v->setDocumentTitle(title);
        v->reloadPage();
    }
}

void CMainFrame::refreshFolderWindow()
{
    // Several changes in one command (a folder cleared document by document)
    // end in one reload.
    if (m_folderRefreshQueued)
        return;
    m_folderRefreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_folderRefreshQueued = false;
        if (CDosselaView* v = findView(kDirectoryPage))
            v->reloadPage();
    });
}

void CMainFrame::closeNodeWindow(int nodeId)
{
    // Only positive ids close a tab. The close is queued, so it runs after the tree's delete has
    // finished, and the QPointer skips a view that is gone by then.
    if (CDosselaView* v = findView(nodeId); v && nodeId > 0)
        QMetaObject::invokeMethod(
            this, [this, v = QPointer<CDosselaView>(v)] { closeViewNow(v); }, Qt::QueuedConnection);
}

void CMainFrame::activateTab(int index)
{
    m_tabManager->activateTab(index);
}

void CMainFrame::previousTab()
{
    m_tabManager->previous();
}

void CMainFrame::nextTab()
{
    m_tabManager->next();
}

void CMainFrame::toggleSidePane()
{
    m_dock->setVisible(!m_dock->isVisible());
}

void CMainFrame::showSearchPane()
{
    m_dock->setVisible(true);
    m_sideTabs->setCurrentWidget(m_search);
}

void CMainFrame::closeNodeWindows()
{
    // Every tab with a positive page code, that is every node page, is closed through queued calls
    // guarded like closeNodeWindow's.
    for (CDosselaView* v : views())
        if (v->pageCode() > 0)
            QMetaObject::invokeMethod(
                this, [this, v = QPointer<CDosselaView>(v)] { closeViewNow(v); }, Qt::QueuedConnection);
}

void CMainFrame::afterCabinetOpened()
{
    // What the status bar said belongs to the cabinet before.
    m_infoPane->clear();
    m_progressPane->clear();
    updateCaption();
    // The tree is loaded before the directory page opens, since onFolderShown reveals nodes in it.
    m_tree->loadTree();
    m_revealedFolder = -1;
    // views() returns a list by value, so closing tabs while looping over it is allowed; node
    // pages of the old cabinet are closed at once, without asking.
    for (CDosselaView* v : views())
        if (v->pageCode() > 0)
            closeViewNow(v);
    openFolderPage(0, QStringLiteral("资料柜"), true);
    if (m_calendar)
        m_calendar->reload();
    updateActions();
}

// --- Services of the application -------------------------------------------------------

QString CMainFrame::highlightText() const
{
    return m_search->highlightBox()->text();
}

std::optional<QString> CMainFrame::foregroundCaption()
{
    // The window that had the focus before ours names the clipping.
    hide();
    QApplication::processEvents();
    QThread::msleep(100);
    const QString caption = HotKeys::foregroundWindowCaption();
    showMaximized();
    if (caption.isEmpty())
        return std::nullopt;
    return caption;
}

QString CMainFrame::settingValue(const QString& section, const QString& name) const
{
    // Reads the key "section/name" as a string; a missing key gives an empty string.
    return m_app->settings().qsettings().value(section + QLatin1Char('/') + name).toString();
}

std::vector<std::string> CMainFrame::recentCabinets()
{
    return m_app->recentCabinets();
}

void CMainFrame::newCabinet()
{
    m_app->onNewCabinet();
}

void CMainFrame::chooseCabinet()
{
    m_session->choose();
}

void CMainFrame::openCabinet(const QString& path)
{
    m_session->open(path);
}

void CMainFrame::compactCabinet()
{
    m_session->compact();
}

// --- Tray and closing ------------------------------------------------------------------

void CMainFrame::hideToTray(const QString& balloonHtml)
{
    hide();
    if (m_tips && m_tray)
        m_tray->showMessage(QStringLiteral("Morvia"), plain(balloonHtml), QSystemTrayIcon::Information, 5000);
}

void CMainFrame::restoreFromTray()
{
    if (isHidden())
        showMaximized();
    raise();
    activateWindow();
}

void CMainFrame::settleEdits(std::function<void(bool mayGoOn)> done)
{
    // The views in edit mode are listed once, at the start; QPointer lets a view closed during the
    // questions arrive as null.
    auto pending = std::make_shared<QList<QPointer<CDosselaView>>>();
    for (CDosselaView* v : views())
        if (v->editMode())
            pending->append(v);
    if (pending->isEmpty()) {
        done(true);
        return;
    }
    // The question needs the window in view.
    restoreFromTray();
    auto next = std::make_shared<std::function<void(bool)>>();
    *next = [this, pending, done, next](bool mayGoOn) {
        if (!mayGoOn || pending->isEmpty()) {
            *next = nullptr; // breaks the cycle through the capture
            done(mayGoOn);
            return;
        }
        const QPointer<CDosselaView> view = pending->takeFirst();
        const std::function<void(bool)> step = *next;
        m_commands->edit()->settleBeforeEnd(view, step);
    };
    (*next)(true);
}

bool CMainFrame::settleEditsNow()
{
    // Returns false while another settle is running, so a second question never stacks on the
    // first.
    if (m_settling)
        return false; // one question at a time
    m_settling = true;
    std::optional<bool> result;
    QEventLoop loop;
    settleEdits([&result, &loop](bool mayGoOn) {
        result = mayGoOn;
        loop.quit();
    });
    // With no edits the callback has already run and set the result; exec is skipped because a
    // quit before exec would not end the loop and it would block.
    if (!result)
        loop.exec();
    m_settling = false;
    return *result;
}

bool CMainFrame::endSession(bool mayAsk)
{
    EditCommands* edit = m_commands->edit();
    auto asked = edit->askSaveOrDiscard;
    if (!mayAsk)
        edit->askSaveOrDiscard = [](const QString&) { return QMessageBox::Yes; };
    const bool mayGoOn = settleEditsNow();
    edit->askSaveOrDiscard = asked;
    return mayGoOn;
}

void CMainFrame::requestExit()
{
    // A second exit request while edits are being settled is ignored.
    if (m_settling)
        return;
    m_settling = true;
    settleEdits([this](bool mayGoOn) {
        m_settling = false;
        if (!mayGoOn)
            return;
        // quitProgram is a seam; without it the window hides and the application quits once
        // control returns to the event loop.
        if (quitProgram) {
            quitProgram();
            return;
        }
        hide();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The close is always ignored: with a tray the window only hides, without one the exit flow
    // runs and may still stop at an unsaved edit.
    event->ignore();
    if (!m_tray) {
        requestExit();
        return;
    }
    hideToTray(QStringLiteral(
        "程序并没有<font color=\"blue\">关闭</font>，您可以<font color=\"blue\">左键单击</font>托盘图标重新激活它，<font color=\"blue\">右键单击</font>托盘图标将<font color=\"red\">退出程序</font>。"));
}

} // namespace morvia
