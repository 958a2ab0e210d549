#include "gui/app/CMainFrame.h"

#include "core/pages/SearchPages.h"
#include "core/transfer/CWorkThread.h"
#include "core/transfer/UpdateCheck.h"
#include "core/workspace/Startup.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CSearchDialog.h"
#include "gui/app/EditCommands.h"
#include "gui/app/HotKeys.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/LinkCommands.h"
#include "gui/app/NoticeBalloon.h"
#include "gui/app/ProgramIcon.h"
#include "gui/calendar/CCalendarView.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"
#include "gui/transfer/CExport1Dlg.h"
#include "gui/transfer/CImportDlg.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineProfile>

#include <X11/keysym.h>

namespace morvia {

namespace {

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/res/icons/%1.png").arg(QLatin1String(name)));
}

QString plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

constexpr int kHotKeyAdd = 32879;
constexpr int kHotKeyCapture = 32881;

} // namespace

CMainFrame::CMainFrame(CDosselaApp* app, ServerConfig serverConfig)
    : m_app(app)
    , m_workspace(resourceBaseFor(executablePath()), serverConfig)
{
    setWindowIcon(programIcon());
    m_tips = m_app->settings().qsettings().value(QStringLiteral("setting/AutoHelp"), 1).toInt() != 0;

    // The views share one profile that knows the built-in schemes.
    const QString resourceBase = QString::fromStdString(m_workspace.resourceBase());
    m_profile = new QWebEngineProfile(QStringLiteral("Morvia"), this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_resHandler = new ResSchemeHandler(resourceBase, this);
    m_morviaHandler = new RefusingSchemeHandler(this);
    m_profile->installUrlSchemeHandler("res", m_resHandler);
    m_profile->installUrlSchemeHandler("morvia", m_morviaHandler);

    // Notices may come from connection threads: they are queued to this thread.
    m_workspace.setNoticeSink([this](const std::string& text) {
        const QString copy = QString::fromStdString(text);
        QMetaObject::invokeMethod(this, [this, copy] { showNotice(copy); }, Qt::QueuedConnection);
    });

    m_balloon = new NoticeBalloon(this);
    createStatusBar();
    createSidePane();
    m_commands = new LinkCommands(m_workspace, *this, *m_tree, this);
    connectTree();
    createActions();
    createMenus();
    createToolBars();
    createTabStrip();
    createTray();
    registerHotKeys();
    updateActions();
    updateCaption();
}

CMainFrame::~CMainFrame()
{
    if (m_tray)
        m_tray->hide();
    m_app->settings().qsettings().setValue(QStringLiteral("setting/AutoHelp"), m_tips ? 1 : 0);
    saveTabStripState();
    // The update check stops its fetches and is joined; a box it left open
    // answers nobody.
    m_updateCancel = true;
    m_updateWorker.reset();
    // A dialog still copying cancels and joins its worker: it uses the cabinet.
    qDeleteAll(findChildren<CExport1Dlg*>());
    qDeleteAll(findChildren<CImportDlg*>());
    // Attachment work on a pool thread uses the cabinet.
    m_commands->attachments()->waitForIdle();
    // Views first (they use the profile), then the server joins its threads
    // before the cabinet they read goes away.
    while (m_tabs && m_tabs->count()) {
        QWidget* w = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete w;
    }
    m_workspace.stop();
}

bool CMainFrame::startListening()
{
    if (!m_workspace.start())
        return false;
    showNotice(QString::fromUtf8(ContentServer::kListeningNotice));
    return true;
}

ViewContext CMainFrame::viewContext()
{
    ViewContext context;
    context.profile = m_profile;
    context.workspace = &m_workspace;
    context.resourceBase = QString::fromStdString(m_workspace.resourceBase());
    context.openWindow = [this](const PendingPage& pending) { return createView(pending); };
    return context;
}

// --- Building the window ---------------------------------------------------------

void CMainFrame::createActions()
{
    auto make = [this](const QString& text, const char* iconName, auto slot) {
        auto* a = new QAction(iconName ? icon(iconName) : QIcon(), text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Browser commands go to the active tab; everything that acts on the
    // cabinet goes through the command layer.
    auto onView = [this](auto member) {
        return [this, member] {
            if (CDosselaView* v = activeView())
                (v->*member)();
        };
    };
    actNew = make(QStringLiteral("新建(&N)..."), "new", [this] { newCabinet(); });
    actNew->setToolTip(QStringLiteral("新建资料柜"));
    actOpen = make(QStringLiteral("打开(&O)..."), "open", [this] { chooseCabinet(); });
    actOpen->setToolTip(QStringLiteral("打开资料柜"));
    actCompact = make(QStringLiteral("整理数据库"), "cabinet", [this] { compactCabinet(); });
    actExport = make(QStringLiteral("资料柜..."), nullptr, [this] { m_commands->exportCabinet(); });
    actExportMht = make(QStringLiteral("mht文件..."), nullptr, [this] { m_commands->saveAs(activeView()); });
    // 32909: the calendar's picture while its tab is active, else the page's.
    actExportPng = make(QStringLiteral("PNG文件..."), nullptr, [this] {
        if (m_calendar && m_tabs->currentWidget() == m_calendar)
            m_calendar->runCommand(CCalendarView::ExportPng);
        else
            m_commands->exportPng(activeView());
    });
    // It has no handler and stays disabled.
    actExportXml = make(QStringLiteral("XML文件..."), nullptr, [] {});
    actExportXml->setEnabled(false);
    actPrint = make(QStringLiteral("打印(&P)..."), "print", onView(&CDosselaView::printPage));
    actPrintPreview = make(QStringLiteral("打印预览(&V)"), nullptr, onView(&CDosselaView::printPreview));
    actPrintSetup = make(QStringLiteral("打印设置(&R)..."), nullptr, [this] {
        QPrinter printer;
        QPageSetupDialog(&printer, this).exec();
    });
    actExit = make(QStringLiteral("退出(&X)"), "exit", [this] { requestExit(); });
    actBack = make(QStringLiteral("后退"), "back", onView(&CDosselaView::goBack));
    actForward = make(QStringLiteral("前进"), "forward", onView(&CDosselaView::goForward));
    actRefresh = make(QStringLiteral("刷新"), "refresh", onView(&CDosselaView::refresh));
    actRefresh->setShortcut(QKeySequence::Refresh);
    actStartPage = make(QStringLiteral("起始页"), "home", [this] { openSpecialPage(kStartPage); });
    actStartPage->setCheckable(true);
    actDirPage = make(QStringLiteral("目录页面"), "dirpage", [this] { m_commands->directoryPage(); });
    actDirPage->setCheckable(true);
    actEditMode = make(QStringLiteral("打开/关闭编辑模式"), "edit", [this] { m_commands->editMode(activeView()); });
    actEditMode->setCheckable(true);
    actSave = make(QStringLiteral("保存(&S)"), "save", [this] { m_commands->save(activeView()); });
    actAddToCabinet = make(QStringLiteral("添加到资料"), nullptr, [this] { m_commands->addToCabinet(activeView()); });
    actCopy = make(QStringLiteral("复制(&C)"), "copy", onView(&CDosselaView::copy));
    actCut = make(QStringLiteral("剪切(&T)"), "cut", onView(&CDosselaView::cut));
    actPaste = make(QStringLiteral("粘贴(&P)"), "paste", [this] { m_commands->pasteClipboard(activeView()); });
    actUndo = make(QStringLiteral("撤消(&U)"), nullptr, onView(&CDosselaView::undo));
    actFind = make(QStringLiteral("查找(&F)..."), "find", onView(&CDosselaView::find));
    actFind->setShortcut(QKeySequence::Find);
    actHighlight = make(QStringLiteral("高亮"), "highlight", [this] { m_commands->highlight(activeView()); });
    actSidePane = make(QStringLiteral("左侧边栏"), "sidebar", [this] { toggleSidePane(); });
    actSidePane->setCheckable(true);
    actSidePane->setChecked(true);
    actTips = make(QStringLiteral("开启/关闭人性化提示"), "tips", [this] { m_tips = !m_tips; updateActions(); });
    actTips->setCheckable(true);
    actCollapseTree = make(QStringLiteral("树型结构全部收缩(&A)"), nullptr, [this] { m_tree->collapseAll(); });
    actExpandTree = make(QStringLiteral("树型结构全部展开(&S)"), nullptr, [this] { m_tree->expandAll(); });
    actCapture = make(QStringLiteral("屏幕截图"), "capture", [this] { m_commands->screenCapture(); });
    actCalendar = make(QStringLiteral("Morvia日历"), "calendar", [this] { m_commands->calendar(); });
    actRss = make(QStringLiteral("RSS阅读器Beta版"), "rss", [this] { m_commands->feedReader(); });
    actManual = make(QStringLiteral("用户手册"), "help", [this] { openSpecialPage(kUserManual); });
    actUpdate = make(QStringLiteral("软件更新"), "refresh", [this] { m_commands->updatePage(); });
    actWebsite = make(QStringLiteral("官方网站"), "globe", [this] { m_commands->website(); });
    actAbout = make(QStringLiteral("关于 Morvia(&A)..."), "about", [this] { m_app->onAbout(); });

    actTabAutoHide = make(QStringLiteral("自动隐藏"), nullptr, [this] { setTabAutoHide(actTabAutoHide->isChecked()); });
    actTabAutoHide->setCheckable(true);
    actTabClose = make(QStringLiteral("隐藏/显示关闭按钮"), nullptr, [this] { setTabCloseButtons(actTabClose->isChecked()); });
    actTabClose->setCheckable(true);
    actTabButtons = make(QStringLiteral("四个按钮"), nullptr, [this] { setTabNavigationButtons(actTabButtons->isChecked()); });
    actTabButtons->setCheckable(true);
    auto* positions = new QActionGroup(this);
    actTabTop = make(QStringLiteral("在上方"), nullptr, [this] { setTabPosition(TabPosition::Top); });
    actTabBottom = make(QStringLiteral("在下方"), nullptr, [this] { setTabPosition(TabPosition::Bottom); });
    actTabLeft = make(QStringLiteral("在左边"), nullptr, [this] { setTabPosition(TabPosition::Left); });
    actTabRight = make(QStringLiteral("在右边"), nullptr, [this] { setTabPosition(TabPosition::Right); });
    for (QAction* a : {actTabTop, actTabBottom, actTabLeft, actTabRight}) {
        a->setCheckable(true);
        positions->addAction(a);
    }
    actTabFont = make(QStringLiteral("设置字体"), nullptr, [this] {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, m_tabs->tabBar()->font(), this);
        if (ok) {
            m_tabs->tabBar()->setFont(font);
            saveTabStripState();
        }
    });
    static const char* const penNames[] = {"红色荧光笔", "黄色荧光笔", "蓝色荧光笔", "绿色荧光笔",
                                           "粉色荧光笔", "紫色荧光笔", "白色荧光笔"};
    for (int k = 1; k <= 7; ++k) {
        QAction* a = make(QString::fromUtf8(penNames[k - 1]), nullptr, [this, k] {
            m_commands->choosePen(activeView(), k);
            updateActions();
        });
        a->setCheckable(true);
        actPens.append(a);
    }
    actShowWindow = make(QStringLiteral("显示主窗口(&S)"), nullptr, [this] { restoreFromTray(); });
    // It has no handler and is shown disabled.
    actMinimizeToTray = make(QStringLiteral("最小化到托盘(&X)"), nullptr, [] {});
    actMinimizeToTray->setEnabled(false);
}

void CMainFrame::createMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(actNew);
    file->addAction(actOpen);
    file->addSeparator();
    file->addAction(actCompact);
    QMenu* exportMenu = file->addMenu(QStringLiteral("导出到"));
    exportMenu->addAction(actExport);
    exportMenu->addAction(actExportMht);
    exportMenu->addAction(actExportPng);
    exportMenu->addAction(actExportXml);
    file->addSeparator();
    file->addAction(actPrint);
    file->addAction(actPrintPreview);
    file->addAction(actPrintSetup);
    file->addSeparator();
    file->addAction(actExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("操作(&E)"));
    m_operationMenu = edit;
    edit->addAction(actEditMode);
    edit->addAction(actSave);
    edit->addAction(actAddToCabinet);
    edit->addSeparator();
    edit->addAction(actCopy);
    edit->addAction(actCut);
    edit->addAction(actPaste);
    edit->addAction(actUndo);
    edit->addSeparator();
    edit->addAction(actFind);
    edit->addAction(actHighlight);
    QMenu* pens = edit->addMenu(QStringLiteral("荧光笔"));
    pens->addActions(actPens);

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->addAction(actBack);
    view->addAction(actForward);
    view->addAction(actRefresh);
    view->addSeparator();
    view->addAction(actStartPage);
    view->addAction(actDirPage);
    view->addSeparator();
    view->addAction(actSidePane);
    view->addAction(actCollapseTree);
    view->addAction(actExpandTree);
    QMenu* tabMenu = view->addMenu(QStringLiteral("标签栏"));
    tabMenu->addAction(actTabAutoHide);
    tabMenu->addAction(actTabClose);
    tabMenu->addAction(actTabButtons);
    tabMenu->addSeparator();
    tabMenu->addAction(actTabTop);
    tabMenu->addAction(actTabBottom);
    tabMenu->addAction(actTabLeft);
    tabMenu->addAction(actTabRight);
    tabMenu->addSeparator();
    tabMenu->addAction(actTabFont);
    view->addSeparator();
    view->addAction(actTips);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    m_toolsMenu = tools;
    tools->addAction(actCalendar);
    tools->addAction(actRss);
    tools->addAction(actCapture);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(actManual);
    help->addAction(actUpdate);
    help->addAction(actWebsite);
    help->addSeparator();
    help->addAction(actAbout);
}

void CMainFrame::createToolBars()
{
    // Button positions matter: guide tips point at buttons 9 (edit mode), 10
    // (save) and 17 (directory page), separators counted.
    m_mainBar = addToolBar(QStringLiteral("标准"));
    m_mainBar->setObjectName(QStringLiteral("MainToolBar"));
    m_mainBar->setIconSize(QSize(24, 24));
    m_mainBar->addAction(actNew);      // 0
    m_mainBar->addAction(actOpen);     // 1
    m_mainBar->addSeparator();         // 2
    m_mainBar->addAction(actBack);     // 3
    m_mainBar->addAction(actForward);  // 4
    m_mainBar->addAction(actRefresh);  // 5
    m_mainBar->addSeparator();         // 6
    m_mainBar->addAction(actStartPage); // 7
    m_mainBar->addSeparator();         // 8
    m_mainBar->addAction(actEditMode); // 9
    m_mainBar->addAction(actSave);     // 10
    m_mainBar->addSeparator();         // 11
    m_mainBar->addAction(actCopy);     // 12
    m_mainBar->addAction(actCut);      // 13
    m_mainBar->addAction(actPaste);    // 14
    m_mainBar->addAction(actFind);     // 15
    m_mainBar->addSeparator();         // 16
    m_mainBar->addAction(actDirPage);  // 17
    m_mainBar->addAction(actPrint);    // 18
    m_mainBar->addAction(actHighlight); // 19

    m_toolsBar = addToolBar(QStringLiteral("工具"));
    m_toolsBar->setObjectName(QStringLiteral("ToolsToolBar"));
    m_toolsBar->setIconSize(QSize(24, 24));
    m_toolsBar->addAction(actSidePane);
    m_toolsBar->addAction(actCalendar);
    m_toolsBar->addAction(actRss);
    m_toolsBar->addAction(actCapture);
    m_toolsBar->addSeparator();
    m_toolsBar->addAction(actManual);
    m_toolsBar->addAction(actTips);
}

void CMainFrame::createStatusBar()
{
    m_pane0 = new QLabel(QStringLiteral("就绪"), this);
    m_infoPane = new QLabel(this);
    m_progressPane = new QLabel(this);
    m_pane3 = new QLabel(this);
    m_pane0->setMinimumWidth(200);
    m_infoPane->setMinimumWidth(200);
    m_progressPane->setMinimumWidth(500);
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
    m_sideTabs->addTab(m_tree, icon("cabinet"), QStringLiteral("资料目录"));
    m_sideTabs->addTab(m_search, icon("find"), QStringLiteral("检索/统计"));
    m_sideTabs->addTab(about, QStringLiteral("关于"));
    m_sideTabs->setCurrentIndex(0);
    connect(m_sideTabs, &QTabWidget::currentChanged, this, &CMainFrame::onSideTabChanged);
    m_dock->setWidget(m_sideTabs);
    m_dock->setMinimumWidth(260);
    addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    resizeDocks({m_dock}, {300}, Qt::Horizontal);
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (actSidePane)
            actSidePane->setChecked(visible);
    });

    connect(m_search, &CSearchDialog::searchRequested, this, [this](const QString& text) {
        if (!cabinetOpen())
            return;
        m_search->highlightBox()->setText(text);
        if (!text.isEmpty())
            openSearchResults(text);
    });
    connect(m_search, &CSearchDialog::statisticsRequested, this, &CMainFrame::openStatistics);
    connect(m_search, &CSearchDialog::highlightRequested, this, [this] { m_commands->highlight(activeView()); });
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
    if (index == 1 && !cabinetOpen()) {
        // The search tab needs a cabinet: stay where we were.
        QSignalBlocker block(m_sideTabs);
        m_sideTabs->setCurrentIndex(m_lastSideTab);
        notice(QStringLiteral("您点击了\"检索和统计\"标签页，但是系统检测到没有资料柜被打开，此状态下无法使用\"检索和统计\"功能。"));
        return;
    }
    m_lastSideTab = index;
}

void CMainFrame::createTabStrip()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setMovable(true);
    m_tabs->setElideMode(Qt::ElideRight);
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &CMainFrame::closeTab);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { updateActions(); });
    m_tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tabs->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click on the strip closes the active window.
        if (m_tabs->tabBar()->tabAt(at) >= 0)
            closeTab(m_tabs->currentIndex());
    });

    m_tabButtons = new QWidget(m_tabs);
    auto* row = new QHBoxLayout(m_tabButtons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"First", [this] { m_tabs->setCurrentIndex(0); }},
        {"Prev", [this] { previousTab(); }},
        {"Next", [this] { nextTab(); }},
        {"Last", [this] { m_tabs->setCurrentIndex(m_tabs->count() - 1); }},
        {"Close", [this] { closeTab(m_tabs->currentIndex()); }},
    };
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MediaSkipBackward, QStyle::SP_ArrowLeft,
                                              QStyle::SP_ArrowRight, QStyle::SP_MediaSkipForward,
                                              QStyle::SP_TitleBarCloseButton};
    int i = 0;
    for (const auto& [tip, action] : buttons) {
        auto* b = new QToolButton(m_tabButtons);
        b->setAutoRaise(true);
        b->setToolTip(QString::fromLatin1(tip));
        b->setIcon(style()->standardIcon(pixmaps[i++]));
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
    }
    m_tabs->setCornerWidget(m_tabButtons, Qt::TopRightCorner);
    loadTabStripState();
}

void CMainFrame::loadTabStripState()
{
    QSettings& s = m_app->settings().qsettings();
    setTabAutoHide(s.value(QStringLiteral("TabStrip/AutoHide"), true).toBool());
    setTabCloseButtons(s.value(QStringLiteral("TabStrip/CloseButton"), true).toBool());
    setTabNavigationButtons(s.value(QStringLiteral("TabStrip/FourButtons"), false).toBool());
    setTabPosition(static_cast<TabPosition>(s.value(QStringLiteral("TabStrip/Position"), 0).toInt()));
    QFont font;
    const QString stored = s.value(QStringLiteral("TabStrip/Font")).toString();
    if (!stored.isEmpty() && font.fromString(stored))
        m_tabs->tabBar()->setFont(font);
}

void CMainFrame::saveTabStripState()
{
    if (!m_tabs)
        return;
    QSettings& s = m_app->settings().qsettings();
    s.setValue(QStringLiteral("TabStrip/AutoHide"), actTabAutoHide->isChecked());
    s.setValue(QStringLiteral("TabStrip/CloseButton"), actTabClose->isChecked());
    s.setValue(QStringLiteral("TabStrip/FourButtons"), actTabButtons->isChecked());
    s.setValue(QStringLiteral("TabStrip/Position"), static_cast<int>(m_tabPosition));
    s.setValue(QStringLiteral("TabStrip/Font"), m_tabs->tabBar()->font().toString());
}

void CMainFrame::setTabAutoHide(bool on)
{
    actTabAutoHide->setChecked(on);
    m_tabs->tabBar()->setAutoHide(on);
}

void CMainFrame::setTabCloseButtons(bool on)
{
    actTabClose->setChecked(on);
    m_tabs->setTabsClosable(on);
}

void CMainFrame::setTabNavigationButtons(bool on)
{
    actTabButtons->setChecked(on);
    m_tabButtons->setVisible(on);
}

void CMainFrame::setTabPosition(TabPosition position)
{
    m_tabPosition = position;
    static const QTabWidget::TabPosition map[] = {QTabWidget::North, QTabWidget::South, QTabWidget::West,
                                                  QTabWidget::East};
    m_tabs->setTabPosition(map[static_cast<int>(position) & 3]);
    QAction* checked[] = {actTabTop, actTabBottom, actTabLeft, actTabRight};
    checked[static_cast<int>(position) & 3]->setChecked(true);
}

void CMainFrame::createTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // without a tray, closing the window ends the program
    m_tray = new QSystemTrayIcon(programIcon(), this);
    m_tray->setToolTip(CDosselaApp::productTitle());
    auto* menu = new QMenu(this);
    menu->setTitle(QStringLiteral("Morvia"));
    menu->addSection(QStringLiteral("Morvia"));
    menu->addAction(actShowWindow);
    menu->addAction(actMinimizeToTray);
    menu->addAction(actExit);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (isVisible())
            hideToTray(QStringLiteral("程序已经最小化到<font color=\"blue\">托盘</font>了，您可以<font color=\"blue\">左键单击</font>托盘图标重新激活它，<font color=\"blue\">右键单击</font>托盘图标将<font color=\"red\">退出程序</font>。"));
        else
            restoreFromTray();
    });
    m_tray->show();
}

void CMainFrame::registerHotKeys()
{
    m_hotKeys = new HotKeys(this);
    QString failures;
    if (!m_hotKeys->registerHotKey(kHotKeyAdd, XK_a))
        failures += QStringLiteral("注册<font color=\"blue\"> Win+A</font> 热键<font color=\"red\">失败</font>，将不能使用热键添加资料功能！\n");
    if (!m_hotKeys->registerHotKey(kHotKeyCapture, XK_z))
        failures += QStringLiteral("注册 <font color=\"blue\">Win+Z </font>热键<font color=\"red\">失败</font>，将不能截图功能！");
    connect(m_hotKeys, &HotKeys::activated, this, &CMainFrame::onHotKey);
    if (!failures.isEmpty())
        notice(failures);
}

void CMainFrame::onHotKey(int id)
{
    if (id == kHotKeyCapture) {
        m_commands->screenCapture();
        return;
    }
    if (cabinetOpen()) {
        HotKeys::sendCopyKeys();
        QMetaObject::invokeMethod(m_commands, &LinkCommands::oneClickAdd, Qt::QueuedConnection);
    } else {
        const QPoint at = m_mainBar->mapToGlobal(QPoint(20, m_mainBar->height() - 10));
        m_balloon->showAt(QStringLiteral("您刚刚使用了<font color=\"blue\"><b>一键添加</b></font>功能来添加您选择的内容，<br>但是系统没有检测到打开的资料柜，所以这个操作<br>并没有起作用。"),
                          at);
    }
    restoreFromTray();
    activateWindow();
    raise();
}

void CMainFrame::updateActions()
{
    CDosselaView* v = activeView();
    const int code = v ? v->pageCode() : 1;
    actDirPage->setEnabled(cabinetOpen());
    actDirPage->setChecked(v && code == kDirectoryPage);
    actStartPage->setChecked(v && code == kStartPage);
    actExport->setEnabled(cabinetOpen());
    const bool editing = v && v->editMode();
    const bool document = v && v->doc().kind == kCabinetDocument;
    actExportMht->setEnabled(v && !editing);
    actExportPng->setEnabled(v && !editing);
    actEditMode->setEnabled(document);
    actEditMode->setChecked(editing);
    actSave->setEnabled(cabinetOpen() && document && code >= 0);
    actAddToCabinet->setEnabled(cabinetOpen());
    actRefresh->setEnabled(!editing);
    actHighlight->setEnabled(!editing);
    actTips->setChecked(m_tips);
    actCompact->setEnabled(true);
    const int pen = v ? v->pen() : 0;
    for (int k = 1; k <= actPens.size(); ++k)
        actPens[k - 1]->setChecked(pen == k);
    // The calendar tab has menus of its own, and nothing to save.
    const bool calendar = m_calendar && m_tabs->currentWidget() == m_calendar;
    m_operationMenu->menuAction()->setVisible(!calendar);
    if (m_calendar)
        for (QMenu* menu : m_calendar->menus())
            menu->menuAction()->setVisible(calendar);
    if (calendar)
        actSave->setEnabled(false);
    actExportPng->setEnabled(calendar || (v && !editing));
}

void CMainFrame::updateCaption()
{
    // The product title last: Qt adds the application's display name unless
    // the title already ends with it.
    const std::string path = cabinet().isOpen() ? cabinet().path() : std::string();
    const QString product = CDosselaApp::productTitle();
    if (path.empty())
        setWindowTitle(product);
    else
        setWindowTitle(QFileInfo(QString::fromStdString(path)).fileName() + QStringLiteral(" - ") + product);
}

// --- Update check ------------------------------------------------------------------

void CMainFrame::startUpdateCheck()
{
    // One check at a time; the start-up is what asks for it.
    if (m_updateWorker && m_updateWorker->busy())
        return;
    WorkCallbacks callbacks;
    callbacks.notice = [this](const std::string& text) { notice(QString::fromStdString(text)); };
    callbacks.question = [this](const std::string& text, std::function<void(bool)> answer) {
        const QString question = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            this, [this, question, answer] { askUpdateQuestion(question, answer); }, Qt::QueuedConnection);
    };
    m_updateWorker = std::make_unique<CWorkThread>(std::move(callbacks));
    const UpdateSettings settings = UpdateSettings::read(m_app->settings());
    UpdateCheckOptions options;
    options.cancel = &m_updateCancel;
    m_updateWorker->post(WorkKind::UpdateCheck, [this, settings, options](WorkContext& context) {
        const UpdateResult result = runUpdateCheck(settings, options, context);
        if (result.outcome == UpdateOutcome::Install) {
            const QString package = QString::fromStdString(result.package);
            QMetaObject::invokeMethod(this, [this, package] { installUpdate(package); }, Qt::QueuedConnection);
        }
    });
}

bool CMainFrame::updateCheckBusy() const { return m_updateWorker && m_updateWorker->busy(); }

void CMainFrame::askUpdateQuestion(const QString& text, std::function<void(bool)> answer)
{
    // Not modal to the program: the window stays usable while the box waits.
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setTextFormat(Qt::PlainText); // the info text comes from the network
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateQuestion"));
    connect(box, &QMessageBox::finished, box,
            [box, answer] { answer(box->clickedButton() == box->button(QMessageBox::Ok)); });
    box->open();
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
    if (QThread::currentThread() == thread()) {
        showNotice(text);
        return;
    }
    QMetaObject::invokeMethod(this, [this, text] { showNotice(text); }, Qt::QueuedConnection);
}

void CMainFrame::showNotice(const QString& text)
{
    m_infoPane->setText(QStringLiteral("信息：") + plain(text));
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
    QList<CDosselaView*> list;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<CDosselaView*>(m_tabs->widget(i)))
            list.append(v);
    return list;
}

CDosselaView* CMainFrame::activeView() const
{
    return qobject_cast<CDosselaView*>(m_tabs->currentWidget());
}

CDosselaView* CMainFrame::findView(int pageCode) const
{
    for (CDosselaView* v : views())
        if (v->pageCode() == pageCode)
            return v;
    return nullptr;
}

CDosselaView* CMainFrame::createView(const PendingPage& pending)
{
    auto* view = new CDosselaView(viewContext(), pending, m_tabs);
    addViewTab(view);
    view->initialUpdate();
    return view;
}

void CMainFrame::addViewTab(CDosselaView* view)
{
    const int index = m_tabs->addTab(view, view->title());
    m_tabs->setTabToolTip(index, view->title());
    m_tabs->setCurrentIndex(index);
    connect(view, &CDosselaView::commandRequested, m_commands,
            [this, view](const LinkCommand& command) { m_commands->run(view, command); });
    connect(view, &CDosselaView::documentTitleChanged, this, [this, view](const QString& title) {
        const int i = m_tabs->indexOf(view);
        if (i >= 0) {
            m_tabs->setTabText(i, title);
            m_tabs->setTabToolTip(i, title);
        }
    });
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
    view->setDocumentTitle(QStringLiteral("【目录】") + QString::fromStdString(folderId == 0 ? "资料柜" : title));
    state().setCurrentFolder(folderId);
    // The same folder again (a refresh after an import, a paste) keeps what
    // the tree selected meanwhile, such as the documents just imported.
    if (folderId != m_revealedFolder) {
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
    if (m_commands->edit()->holdClose(view, [this, guarded] { closeViewNow(guarded); }))
        return;
    closeViewNow(view);
}

void CMainFrame::closeViewNow(CDosselaView* view)
{
    if (!view)
        return;
    const int code = view->pageCode();
    const int index = m_tabs->indexOf(view);
    if (index >= 0)
        m_tabs->removeTab(index);
    view->deleteLater();
    if (!m_tips)
        return;
    if (code == kDirectoryPage) {
        showTipBelowToolButton(17, QStringLiteral("您刚刚关闭了目录索引页面，您可以点击\"目录页面\"按钮，再次打开目录索引页面；当然，这个操作也可以用于快速回到目录索引页面。"));
    } else if (code == kStartPage) {
        m_sideTabs->setCurrentIndex(0);
        showTipAt(m_tree->mapToGlobal(QPoint(60, 10)),
                  QStringLiteral("您刚刚关闭了开始任务页面，您可以点击此处\"Morvia\"按钮，再次打开开始任务页面；当然，这个操作也可以用于快速回到开始任务页面。"));
    }
}

void CMainFrame::closeTab(int index)
{
    if (m_calendar && m_tabs->widget(index) == m_calendar) {
        // Its menus go with it.
        QWidget* calendar = m_calendar;
        m_calendar = nullptr;
        m_tabs->removeTab(index);
        calendar->deleteLater();
        updateActions();
        return;
    }
    if (auto* view = qobject_cast<CDosselaView*>(m_tabs->widget(index)))
        closeView(view);
}

void CMainFrame::openSpecialPage(int code)
{
    if (CDosselaView* v = findView(code)) {
        m_tabs->setCurrentWidget(v);
        return;
    }
    PendingPage p;
    p.pageCode = code;
    p.kind = code != 0 ? kCabinetDocument : kOtherPage;
    if (code > 0)
        p.title = QString::fromStdString(state().title(code).value_or(std::string()));
    createView(p);
}

void CMainFrame::openNodePage(int nodeId, bool editMode, bool pasteClipboard)
{
    if (CDosselaView* v = findView(nodeId)) {
        m_tabs->setCurrentWidget(v);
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
    if (CDosselaView* v = findView(kDirectoryPage)) {
        m_tabs->setCurrentWidget(v);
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
        if (v->doc().url == url || v->url().toString() == url) {
            m_tabs->setCurrentWidget(v);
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
    state().setSearchString(text.toStdString());
    openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Search)), QStringLiteral("检索结果"),
                kSearchResults);
}

void CMainFrame::openStatistics(int order)
{
    if (order < 0 || order > 5)
        return;
    openWebPage(QString::fromStdString(m_workspace.pageUrl(PageRoute::Statistics, order)),
                QStringLiteral("统计:") + QString::fromUtf8(SearchPages::kStatisticsLabels[order]), kWebPage);
}

void CMainFrame::openCalendar()
{
    if (m_calendar) {
        m_tabs->setCurrentWidget(m_calendar);
        return;
    }
    auto* calendar = new CCalendarView(m_workspace, m_tabs);
    m_calendar = calendar;
    connectCalendar(calendar);
    const int index = m_tabs->addTab(calendar, icon("calendar"), calendar->title());
    m_tabs->setTabToolTip(index, calendar->title());
    m_tabs->setCurrentIndex(index);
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
    if (CDosselaView* v = findView(nodeId); v && nodeId > 0)
        QMetaObject::invokeMethod(this, [this, v = QPointer<CDosselaView>(v)] { closeViewNow(v); }, Qt::QueuedConnection);
}

void CMainFrame::activateTab(int index)
{
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

void CMainFrame::previousTab()
{
    const int i = m_tabs->currentIndex();
    if (i > 0)
        m_tabs->setCurrentIndex(i - 1);
}

void CMainFrame::nextTab()
{
    const int i = m_tabs->currentIndex();
    if (i >= 0 && i + 1 < m_tabs->count())
        m_tabs->setCurrentIndex(i + 1);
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
    for (CDosselaView* v : views())
        if (v->pageCode() > 0)
            QMetaObject::invokeMethod(this, [this, v = QPointer<CDosselaView>(v)] { closeViewNow(v); }, Qt::QueuedConnection);
}

void CMainFrame::afterCabinetOpened()
{
    // What the status bar said belongs to the cabinet before.
    m_infoPane->clear();
    m_progressPane->clear();
    updateCaption();
    m_tree->loadTree();
    m_revealedFolder = -1;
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
    m_app->onOpenCabinet();
}

void CMainFrame::openCabinet(const QString& path)
{
    m_app->openCabinet(path);
}

void CMainFrame::compactCabinet()
{
    // An attachment being read keeps a statement open, which VACUUM refuses.
    m_commands->attachments()->waitForIdle();
    Workspace::BusyScope busy(m_workspace);
    m_app->onCompact();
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

void CMainFrame::requestExit()
{
    m_exitRequested = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_exitRequested || !m_tray) {
        event->accept();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    event->ignore();
    hideToTray(QStringLiteral("程序并没有<font color=\"blue\">关闭</font>，您可以<font color=\"blue\">左键单击</font>托盘图标重新激活它，<font color=\"blue\">右键单击</font>托盘图标将<font color=\"red\">退出程序</font>。"));
}

} // namespace morvia
