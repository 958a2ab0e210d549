#pragma once
// The main window, a shell over its rooms: the tab strip (TabManager), the
// cabinet session (CabinetSession), the update check (UpdateFlow) and the
// action table (ActionTable, rows in MainActions) from which the menus and
// tool bars are built. It keeps the four-pane status bar, the side pane with
// the tree, search/statistics and about tabs, the tray icon, notices and hot
// keys. It holds the workspace (cabinet, shared state, local content server)
// and offers the page services; link and menu commands are carried out by
// its command layer (LinkCommands). Its children talk to it only through
// signals.

#include "core/workspace/Workspace.h"
#include "gui/app/PageServices.h"
#include "gui/app/TabManager.h"
#include "gui/view/CDosselaDoc.h"
#include "gui/view/ViewContext.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

class QDockWidget;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QWebEngineProfile;

namespace morvia {

class ActionTable;
class CabinetSession;
class PreferencesDialog;
class RemoteContentGuard;
class CDosselaApp;
class CCalendarView;
class CDosselaView;
class CSearchDialog;
class CTreeDialog;
class HotKeys;
class LinkCommands;
class NoticeBalloon;
class ResSchemeHandler;
class RefusingSchemeHandler;
class UpdateFlow;

class CMainFrame : public QMainWindow, public PageServices
{
    Q_OBJECT

public:
    explicit CMainFrame(CDosselaApp* app, ServerConfig serverConfig = {});
    ~CMainFrame() override;

    // Starts the local content server; false when no port could be bound.
    bool startListening();

    Workspace& workspace() { return m_workspace; }
    Cabinet& cabinet() { return m_workspace.cabinet(); }
    AppState& state() { return m_workspace.state(); }
    int port() const { return m_workspace.port(); }
    bool cabinetOpen() { return m_workspace.cabinet().isOpen(); }
    CTreeDialog* treePanel() const { return m_tree; }
    // The calendar tab while it is open.
    CCalendarView* calendarView() const;
    LinkCommands* commands() const { return m_commands; }
    QTabWidget* tabs() const;
    ActionTable* actions() const { return m_actions; }
    CabinetSession* cabinetSession() const { return m_session; }
    QLabel* infoPane() const { return m_infoPane; }
    QLabel* progressPane() const { return m_progressPane; }
    NoticeBalloon* balloon() const { return m_balloon; }

    // --- Page services ------------------------------------------------------
    void notice(const QString& text) override;
    void openSpecialPage(int code) override;
    void openNodePage(int nodeId, bool editMode, bool pasteClipboard = false) override;
    void openFolderPage(int folderId, const QString& title, bool navigate) override;
    void openWebPage(const QString& url, const QString& title, int code) override;
    void openSearchResults(const QString& text) override;
    void openStatistics(int order) override;
    void openCalendar() override;
    void refreshNodeWindow(int nodeId, const QString& title) override;
    void refreshFolderWindow() override;
    void closeNodeWindow(int nodeId) override;
    void closeView(CDosselaView* view) override;
    CDosselaView* findView(int pageCode) const override;
    CDosselaView* activeView() const override;
    QString highlightText() const override;
    std::optional<QString> foregroundCaption() override;
    QString settingValue(const QString& section, const QString& name) const override;
    std::vector<std::string> recentCabinets() override;
    void newCabinet() override;
    void chooseCabinet() override;
    // 设置: the preferences dialog; what it changed applies at once.
    void showPreferences();
    // Runs the preferences dialog (a test's answer instead); true when accepted.
    std::function<bool(PreferencesDialog&)> runPreferences;
    void openCabinet(const QString& path) override;
    void compactCabinet() override;

    void previousTab() override;
    void nextTab() override;
    void toggleSidePane() override;
    void showSearchPane() override;
    void closeNodeWindows();
    QList<CDosselaView*> views() const;
    // Message 1259: progress of worker jobs in pane 2.
    void showProgress(int total, int index) override;
    static QString progressText(int total, int index);
    void showStatus(const QString& text) override;
    void showProgressText(const QString& text) override;
    // A guide tip (only while the tips switch is on, unless always).
    void showTipBelowToolButton(int index, const QString& html, bool always = false) override;
    void showTipAt(const QPoint& global, const QString& html) override;
    bool tipsOn() const override { return m_tips; }
    // Takes a tab down without the question about unsaved edits.
    void closeViewNow(CDosselaView* view);

    // Opens a new tab for the page.
    CDosselaView* createView(const PendingPage& pending);

    // Steps after a cabinet was opened: caption, tree, node windows, directory tab.
    void afterCabinetOpened();

    // Tab strip commands 197-204.
    void setTabAutoHide(bool on);
    void setTabCloseButtons(bool on);
    void setTabNavigationButtons(bool on);
    void setTabPosition(TabPosition position);

    // The tray and closing behaviour.
    void hideToTray(const QString& balloonHtml);
    void restoreFromTray();
    // Ends the program (退出, the tray's 退出, the close button without a
    // tray, a stop signal) once every tab in edit mode has saved or let its
    // edits go; a cancelled question keeps the program running.
    void requestExit();
    // Asks every tab in edit mode in turn (EditCommands::settleBeforeEnd).
    // done(true) once each has saved or let its edits go, done(false) as soon
    // as one was cancelled or could not save.
    void settleEdits(std::function<void(bool mayGoOn)> done);
    // The same, waited for in a local event loop, for callers that must know
    // at once (another cabinet opening, the session ending).
    bool settleEditsNow();
    // The desktop session ends: with interaction the tabs are asked; without
    // it, edits are saved rather than lost. False cancels the logout.
    bool endSession(bool mayAsk);
    // Seam: how the program finally ends (tests keep theirs running).
    std::function<void()> quitProgram;
    // Message 1025: activate the tab with that index.
    void activateTab(int index);

    // Message 1258, once per start (only without a cabinet argument): looks
    // for a newer release on a background worker; start-up never waits for
    // the network.
    void startUpdateCheck();
    // The update check is still running or waiting for an answer.
    bool updateCheckBusy() const;

signals:
    void noticeShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ViewContext viewContext();
    void bindFileActions();
    void bindViewActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createSidePane();
    void createTabStrip();
    void createTray();
    void connectRooms();
    void connectTree();
    void connectView(CDosselaView* view);
    void registerHotKeys();
    void onHotKey(int id);
    void onSideTabChanged(int index);
    void updateActions();
    void updateCaption();
    void showNotice(const QString& text);
    void onFolderShown(CDosselaView* view, int folderId);
    void closeTab(int index);
    // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous tab, round.
    void stepTab(int step);
    // The zoom new pages open with (the preferences' page zoom).
    double defaultZoom() const;
    // Zoom of the active page: a step in or out (+1, -1), or 0 for the default.
    void zoomActive(int step);
    // F6 and Shift+F6: the keyboard goes round the tree, the tab's page and
    // the search pane.
    void focusPane(int step);
    void connectCalendar(CCalendarView* calendar);
    void installUpdate(const QString& package);

    CDosselaApp* m_app;
    Workspace m_workspace;

    QWebEngineProfile* m_profile = nullptr;
    ResSchemeHandler* m_resHandler = nullptr;
    RefusingSchemeHandler* m_morviaHandler = nullptr;
    RemoteContentGuard* m_remoteGuard = nullptr;

    TabManager* m_tabManager = nullptr;
    CabinetSession* m_session = nullptr;
    UpdateFlow* m_update = nullptr;
    ActionTable* m_actions = nullptr;
    QDockWidget* m_dock = nullptr;
    QTabWidget* m_sideTabs = nullptr;
    CTreeDialog* m_tree = nullptr;
    CSearchDialog* m_search = nullptr;
    LinkCommands* m_commands = nullptr;
    QToolBar* m_mainBar = nullptr;
    QMenu* m_operationMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QPointer<CCalendarView> m_calendar;
    QToolBar* m_toolsBar = nullptr;
    QLabel* m_pane0 = nullptr;
    QLabel* m_infoPane = nullptr;
    QLabel* m_progressPane = nullptr;
    QLabel* m_pane3 = nullptr;
    NoticeBalloon* m_balloon = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    HotKeys* m_hotKeys = nullptr;
    bool m_calendarReloadQueued = false;
    int m_revealedFolder = -1; // the folder a page last made the tree show

    bool m_tips = true;
    bool m_settling = false;
    bool m_folderRefreshQueued = false;
    int m_lastSideTab = 0;
};

} // namespace morvia
