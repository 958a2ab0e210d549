#pragma once
// The main window: tool bars, the four-pane status bar, the side pane with the
// tree, search/statistics and about tabs, the tab strip of browser views, the
// tray icon, notices and hot keys. It owns the shared cabinet state and the
// local content server, and offers the services that open pages in tabs.

#include "core/workspace/AppState.h"
#include "core/server/ContentServer.h"
#include "core/server/Router.h"
#include "core/store/Cabinet.h"
#include "gui/view/CDosselaDoc.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QWebEngineProfile;

namespace morvia {

class CDosselaApp;
class CDosselaView;
class CSearchDialog;
class CTreeDialog;
class HotKeys;
class NoticeBalloon;
class ResSchemeHandler;
class RefusingSchemeHandler;

enum class TabPosition { Top, Bottom, Left, Right };

class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFrame(CDosselaApp* app, ServerConfig serverConfig = {});
    ~CMainFrame() override;

    // Starts the local content server; false when no port could be bound.
    bool startListening();

    Cabinet& cabinet() { return m_cabinet; }
    AppState& state() { return m_state; }
    CDosselaApp* app() { return m_app; }
    int port() const { return m_server ? m_server->port() : 0; }
    const QString& resourceBase() const { return m_resourceBase; }
    QWebEngineProfile* profile() const { return m_profile; }
    QString resourceUrl(const QString& name) const;
    bool cabinetOpen() const { return m_cabinet.isOpen(); }
    bool tipsOn() const { return m_tips; }
    CTreeDialog* treePanel() const { return m_tree; }

    // --- Services -------------------------------------------------------------
    // Thread-safe: the text is shown by the window's own thread.
    void notice(const QString& text);
    void openSpecialPage(int code);
    void openFolderPage(int folderId, const QString& title, bool navigate);
    void openWebPage(const QString& url, const QString& title, int code);
    void openSearchResults(const QString& text);
    void openStatistics(int order);
    void openCalendar();
    void refreshNodeWindow(int nodeId, const QString& title);
    void refreshFolderWindow();
    void previousTab();
    void nextTab();
    void closeNodeWindows();
    CDosselaView* activeView() const;
    QList<CDosselaView*> views() const;
    CDosselaView* findView(int pageCode) const;
    // Message 1259: progress of worker jobs in pane 2.
    void showProgress(int total, int index);
    static QString progressText(int total, int index);
    // A guide tip (only while the tips switch is on unless forced).
    void showTipBelowToolButton(int index, const QString& html, bool always = false);
    void showTipAt(const QPoint& global, const QString& html);

    // Opens a new tab from the pending page; used by new-window requests too.
    CDosselaView* createView(const PendingPage& pending);
    void setOpenInEditMode(bool on) { m_openInEditMode = on; }
    bool openInEditMode() const { return m_openInEditMode; }
    void setOneClickAdd(bool on, const QString& text = QString())
    {
        m_oneClickAdd = on;
        m_oneClickText = text;
    }
    bool oneClickAdd() const { return m_oneClickAdd; }
    const QString& oneClickText() const { return m_oneClickText; }

    // Steps after a cabinet was opened: tree, node windows, directory tab.
    void afterCabinetOpened();

    // Tab strip commands 197-204.
    void setTabAutoHide(bool on);
    void setTabCloseButtons(bool on);
    void setTabNavigationButtons(bool on);
    void setTabPosition(TabPosition position);
    QTabWidget* tabs() const { return m_tabs; }

    // The tray and closing behaviour.
    void hideToTray(const QString& balloonHtml);
    void restoreFromTray();
    void requestExit();

    QLabel* infoPane() const { return m_infoPane; }
    QLabel* progressPane() const { return m_progressPane; }
    QTabWidget* sidePaneTabs() const { return m_sideTabs; }
    // The "操作" menu, also the views' context menu.
    QMenu* operationMenu() const { return m_operationMenu; }
    // Message 1025: activate the tab with that index.
    void activateTab(int index);

signals:
    void noticeShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void createSidePane();
    void createTabStrip();
    void createTray();
    void registerHotKeys();
    void onHotKey(int id);
    void onSideTabChanged(int index);
    void updateActions();
    void showNotice(const QString& text);
    void addViewTab(CDosselaView* view);
    void onViewTitle(CDosselaView* view, const QString& title);
    void closeTab(int index);
    void loadTabStripState();
    void saveTabStripState();

    CDosselaApp* m_app;
    Cabinet m_cabinet;
    AppState m_state {m_cabinet};
    QString m_resourceBase;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<ContentServer> m_server;
    ServerConfig m_serverConfig;

    QWebEngineProfile* m_profile = nullptr;
    ResSchemeHandler* m_resHandler = nullptr;
    RefusingSchemeHandler* m_morviaHandler = nullptr;

    QTabWidget* m_tabs = nullptr;
    QWidget* m_tabButtons = nullptr;
    QDockWidget* m_dock = nullptr;
    QTabWidget* m_sideTabs = nullptr;
    CTreeDialog* m_tree = nullptr;
    CSearchDialog* m_search = nullptr;
    QToolBar* m_mainBar = nullptr;
    QMenu* m_operationMenu = nullptr;
    QToolBar* m_toolsBar = nullptr;
    QLabel* m_pane0 = nullptr;
    QLabel* m_infoPane = nullptr;
    QLabel* m_progressPane = nullptr;
    QLabel* m_pane3 = nullptr;
    NoticeBalloon* m_balloon = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    HotKeys* m_hotKeys = nullptr;

    PendingPage m_pending;
    QString m_folderUrl;
    bool m_tips = true;
    bool m_exitRequested = false;
    bool m_openInEditMode = false;
    bool m_oneClickAdd = false;
    QString m_oneClickText;
    int m_lastSideTab = 0;
    TabPosition m_tabPosition = TabPosition::Top;

public:
    // Actions the views' menus share (enabled and checked by updateActions).
    QAction* actNew = nullptr;
    QAction* actOpen = nullptr;
    QAction* actCompact = nullptr;
    QAction* actExport = nullptr;
    QAction* actPrint = nullptr;
    QAction* actPrintPreview = nullptr;
    QAction* actPrintSetup = nullptr;
    QAction* actExit = nullptr;
    QAction* actBack = nullptr;
    QAction* actForward = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actStartPage = nullptr;
    QAction* actDirPage = nullptr;
    QAction* actEditMode = nullptr;
    QAction* actSave = nullptr;
    QAction* actAddToCabinet = nullptr;
    QAction* actCopy = nullptr;
    QAction* actCut = nullptr;
    QAction* actPaste = nullptr;
    QAction* actUndo = nullptr;
    QAction* actFind = nullptr;
    QAction* actHighlight = nullptr;
    QAction* actSidePane = nullptr;
    QAction* actTips = nullptr;
    QAction* actCollapseTree = nullptr;
    QAction* actExpandTree = nullptr;
    QAction* actCapture = nullptr;
    QAction* actCalendar = nullptr;
    QAction* actRss = nullptr;
    QAction* actManual = nullptr;
    QAction* actUpdate = nullptr;
    QAction* actWebsite = nullptr;
    QAction* actAbout = nullptr;
    QAction* actTabAutoHide = nullptr;
    QAction* actTabClose = nullptr;
    QAction* actTabButtons = nullptr;
    QAction* actTabTop = nullptr;
    QAction* actTabBottom = nullptr;
    QAction* actTabLeft = nullptr;
    QAction* actTabRight = nullptr;
    QAction* actTabFont = nullptr;
    QAction* actShowWindow = nullptr;
    QAction* actMinimizeToTray = nullptr;
};

} // namespace morvia
