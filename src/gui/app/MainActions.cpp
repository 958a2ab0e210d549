/*
 * Declares, as static tables, every action of the main window with its text, icon, shortcut and
 * the state tests that enable or check it, then the order in which the menu bar, the two tool bars
 * and the tray menu show those actions. The tests read only an ActionTable::State snapshot, so
 * whoever builds that state decides when they are checked again. The accessors hand out spans over
 * these arrays, and pen() maps a pen number onto the run of pen ids.
 */
#include "gui/app/MainActions.h"

#include "gui/view/CDosselaDoc.h"

namespace morvia::MainActions {
namespace {

using State = ActionTable::State;
using Id = ActionId;

// The tests below are the enabled and checked functions named by the rows; each reads only fields
// of the State it is given.
bool cabinetOpen(const State& s)
{
    return s.cabinetOpen;
}
// Named by the rows that have no handler, so they stay disabled whatever the state.
bool never(const State&)
{
    return false;
}
// True only with a view open that is not in edit mode; the zoom rows and mht export use it, so
// none of them is offered while a document is being edited.
bool browsing(const State& s)
{
    return s.hasView && !s.editing;
}
bool notEditing(const State& s)
{
    return !s.editing;
}
bool showsDocument(const State& s)
{
    return s.document;
}
bool editing(const State& s)
{
    return s.editing;
}
bool tipsOn(const State& s)
{
    return s.tips;
}
// Both page tests require a view, so with no view the start and directory page buttons are
// unchecked whatever pageCode holds.
bool onDirectoryPage(const State& s)
{
    return s.hasView && s.pageCode == kDirectoryPage;
}
bool onStartPage(const State& s)
{
    return s.hasView && s.pageCode == kStartPage;
}
// The calendar draws its own picture; it has nothing to save.
bool canExportPng(const State& s)
{
    return s.calendar || browsing(s);
}
// Saving needs an open cabinet, a shown document, a non-negative page code and no calendar; a
// document with pageCode 0 in an open cabinet can be saved, while the same state with calendar set
// cannot.
bool canSave(const State& s)
{
    return s.cabinetOpen && s.document && s.pageCode >= 0 && !s.calendar;
}
// One instantiation per pen row: penChosen<3> is checked exactly when state.pen is 3, so at most
// one pen row is checked at a time.
template <int k>
bool penChosen(const State& s)
{
    return s.pen == k;
}

// The group value shared by the four tab-position rows (top, bottom, left, right), tying them
// together as one set.
constexpr int kTabPositions = 1;

// One row per ActionId; the static_assert below stops the build when a row is added or removed
// without the matching change to ActionId::Count.
const ActionTable::Row kRows[] = {
    {.id = Id::New, .text = "新建(&N)...", .icon = "new", .toolTip = "新建资料柜"},
    {.id = Id::Open, .text = "打开(&O)...", .icon = "open", .shortcut = QKeySequence::Open, .toolTip = "打开资料柜"},
    {.id = Id::Compact, .text = "整理数据库", .icon = "cabinet"},
    {.id = Id::RestoreBackup, .text = "从备份恢复...", .enabled = cabinetOpen},
    {.id = Id::ExportCabinet, .text = "资料柜...", .enabled = cabinetOpen},
    {.id = Id::ExportMht, .text = "mht文件...", .enabled = browsing},
    {.id = Id::ExportPng, .text = "PNG文件...", .enabled = canExportPng},
    // It has no handler and stays disabled.
    {.id = Id::ExportXml, .text = "XML文件...", .enabled = never},
    {.id = Id::Print, .text = "打印(&P)...", .icon = "print", .shortcut = QKeySequence::Print},
    {.id = Id::PrintPreview, .text = "打印预览(&V)"},
    {.id = Id::PrintSetup, .text = "打印设置(&R)..."},
    {.id = Id::Exit, .text = "退出(&X)", .icon = "exit", .shortcut = QKeySequence::Quit, .keys = "Ctrl+Q"},
    {.id = Id::Back, .text = "后退", .icon = "back", .shortcut = QKeySequence::Back},
    {.id = Id::Forward, .text = "前进", .icon = "forward", .shortcut = QKeySequence::Forward},
    {.id = Id::Refresh, .text = "刷新", .icon = "refresh", .shortcut = QKeySequence::Refresh, .enabled = notEditing},
    {.id = Id::StartPage, .text = "起始页", .icon = "home", .checkable = true, .checked = onStartPage},
    {.id = Id::DirPage,
     .text = "目录页面",
     .icon = "dirpage",
     .checkable = true,
     .enabled = cabinetOpen,
     .checked = onDirectoryPage},
    {.id = Id::EditMode,
     .text = "打开/关闭编辑模式",
     .icon = "edit",
     .checkable = true,
     .enabled = showsDocument,
     .checked = editing},
    {.id = Id::Save, .text = "保存(&S)", .icon = "save", .shortcut = QKeySequence::Save, .enabled = canSave},
    {.id = Id::AddToCabinet, .text = "添加到资料", .enabled = cabinetOpen},
    {.id = Id::Copy, .text = "复制(&C)", .icon = "copy"},
    {.id = Id::Cut, .text = "剪切(&T)", .icon = "cut"},
    {.id = Id::Paste, .text = "粘贴(&P)", .icon = "paste"},
    {.id = Id::Undo, .text = "撤消(&U)"},
    {.id = Id::Find, .text = "查找(&F)...", .icon = "find", .shortcut = QKeySequence::Find},
    {.id = Id::Highlight, .text = "高亮", .icon = "highlight", .enabled = notEditing},
    {.id = Id::SidePane, .text = "左侧边栏", .icon = "sidebar", .checkable = true},
    {.id = Id::Tips, .text = "开启/关闭人性化提示", .icon = "tips", .checkable = true, .checked = tipsOn},
    {.id = Id::CollapseTree, .text = "树型结构全部收缩(&A)"},
    {.id = Id::ExpandTree, .text = "树型结构全部展开(&S)"},
    {.id = Id::Capture, .text = "屏幕截图", .icon = "capture"},
    {.id = Id::Calendar, .text = "Morvia日历", .icon = "calendar"},
    {.id = Id::Rss, .text = "RSS阅读器Beta版", .icon = "rss"},
    {.id = Id::Manual, .text = "用户手册", .icon = "help"},
    {.id = Id::Update, .text = "软件更新", .icon = "refresh"},
    {.id = Id::Website, .text = "官方网站", .icon = "globe"},
    {.id = Id::About, .text = "关于 Morvia(&A)...", .icon = "about"},
    {.id = Id::TabAutoHide, .text = "自动隐藏", .checkable = true},
    {.id = Id::TabClose, .text = "隐藏/显示关闭按钮", .checkable = true},
    {.id = Id::TabButtons, .text = "四个按钮", .checkable = true},
    {.id = Id::TabTop, .text = "在上方", .checkable = true, .group = kTabPositions},
    {.id = Id::TabBottom, .text = "在下方", .checkable = true, .group = kTabPositions},
    {.id = Id::TabLeft, .text = "在左边", .checkable = true, .group = kTabPositions},
    {.id = Id::TabRight, .text = "在右边", .checkable = true, .group = kTabPositions},
    {.id = Id::TabFont, .text = "设置字体"},
    {.id = Id::Pen1, .text = "红色荧光笔", .checkable = true, .checked = penChosen<1>},
    {.id = Id::Pen2, .text = "黄色荧光笔", .checkable = true, .checked = penChosen<2>},
    {.id = Id::Pen3, .text = "蓝色荧光笔", .checkable = true, .checked = penChosen<3>},
    {.id = Id::Pen4, .text = "绿色荧光笔", .checkable = true, .checked = penChosen<4>},
    {.id = Id::Pen5, .text = "粉色荧光笔", .checkable = true, .checked = penChosen<5>},
    {.id = Id::Pen6, .text = "紫色荧光笔", .checkable = true, .checked = penChosen<6>},
    {.id = Id::Pen7, .text = "白色荧光笔", .checkable = true, .checked = penChosen<7>},
    {.id = Id::ShowWindow, .text = "显示主窗口(&S)"},
    // It has no handler and is shown disabled.
    {.id = Id::MinimizeToTray, .text = "最小化到托盘(&X)", .enabled = never},
    {.id = Id::NewDocument, .text = "新建资料", .shortcut = QKeySequence::New, .enabled = cabinetOpen},
    {.id = Id::CloseTab, .text = "关闭标签页", .shortcut = QKeySequence::Close, .keys = "Ctrl+W"},
    {.id = Id::NextTab, .text = "下一个标签页", .shortcut = QKeySequence::NextChild, .keys = "Ctrl+PgDown"},
    {.id = Id::PreviousTab, .text = "上一个标签页", .shortcut = QKeySequence::PreviousChild, .keys = "Ctrl+PgUp"},
    {.id = Id::ZoomIn, .text = "放大", .shortcut = QKeySequence::ZoomIn, .keys = "Ctrl+=", .enabled = browsing},
    {.id = Id::ZoomOut, .text = "缩小", .shortcut = QKeySequence::ZoomOut, .enabled = browsing},
    {.id = Id::ZoomReset, .text = "实际大小", .keys = "Ctrl+0", .enabled = browsing},
    {.id = Id::NextPane, .text = "下一个窗格", .keys = "F6"},
    {.id = Id::PreviousPane, .text = "上一个窗格", .keys = "Shift+F6"},
    {.id = Id::Preferences, .text = "设置(&O)...", .shortcut = QKeySequence::Preferences},
};
static_assert(std::size(kRows) == static_cast<size_t>(ActionId::Count));

// Each Id::Menu entry carries a title and opens a top-level menu whose items follow it up to the
// next Menu; SubMenu with a title and EndSubMenu bracket a nested menu, and Separator marks a
// dividing line. Items name actions by id only, so their text and state come from kRows.
const ActionTable::MenuItem kMenuBar[] = {
    {Id::Menu, "文件(&F)"},
    {Id::NewDocument},
    {Id::New},
    {Id::Open},
    {Id::CloseTab},
    {Id::Separator},
    {Id::Compact},
    {Id::RestoreBackup},
    {Id::SubMenu, "导出到"},
    {Id::ExportCabinet},
    {Id::ExportMht},
    {Id::ExportPng},
    {Id::ExportXml},
    {Id::EndSubMenu},
    {Id::Separator},
    {Id::Print},
    {Id::PrintPreview},
    {Id::PrintSetup},
    {Id::Separator},
    {Id::Exit},

    {Id::Menu, "操作(&E)"},
    {Id::EditMode},
    {Id::Save},
    {Id::AddToCabinet},
    {Id::Separator},
    {Id::Copy},
    {Id::Cut},
    {Id::Paste},
    {Id::Undo},
    {Id::Separator},
    {Id::Find},
    {Id::Highlight},
    {Id::SubMenu, "荧光笔"},
    {Id::Pen1},
    {Id::Pen2},
    {Id::Pen3},
    {Id::Pen4},
    {Id::Pen5},
    {Id::Pen6},
    {Id::Pen7},
    {Id::EndSubMenu},

    {Id::Menu, "查看(&V)"},
    {Id::Back},
    {Id::Forward},
    {Id::Refresh},
    {Id::Separator},
    {Id::ZoomIn},
    {Id::ZoomOut},
    {Id::ZoomReset},
    {Id::Separator},
    {Id::NextTab},
    {Id::PreviousTab},
    {Id::NextPane},
    {Id::PreviousPane},
    {Id::Separator},
    {Id::StartPage},
    {Id::DirPage},
    {Id::Separator},
    {Id::SidePane},
    {Id::CollapseTree},
    {Id::ExpandTree},
    {Id::SubMenu, "标签栏"},
    {Id::TabAutoHide},
    {Id::TabClose},
    {Id::TabButtons},
    {Id::Separator},
    {Id::TabTop},
    {Id::TabBottom},
    {Id::TabLeft},
    {Id::TabRight},
    {Id::Separator},
    {Id::TabFont},
    {Id::EndSubMenu},
    {Id::Separator},
    {Id::Tips},

    {Id::Menu, "工具(&T)"},
    {Id::Calendar},
    {Id::Rss},
    {Id::Capture},
    {Id::Separator},
    {Id::Preferences},

    {Id::Menu, "帮助(&H)"},
    {Id::Manual},
    {Id::Update},
    {Id::Website},
    {Id::Separator},
    {Id::About},
};

// The trailing comments give each button's index with separators counted: EditMode lands at 9
// because the entries 0-2, 3-6 and 7-8 come before it, so inserting or removing any entry before
// index 17 moves the buttons the guide tips point at.
const ActionId kMainToolBar[] = {
    Id::New,       Id::Open,      Id::Separator,                               // 0-2
    Id::Back,      Id::Forward,   Id::Refresh,   Id::Separator,                // 3-6
    Id::StartPage, Id::Separator,                                              // 7-8
    Id::EditMode,  Id::Save,      Id::Separator,                               // 9-11
    Id::Copy,      Id::Cut,       Id::Paste,     Id::Find,      Id::Separator, // 12-16
    Id::DirPage,   Id::Print,     Id::Highlight,                               // 17-19
};

const ActionId kToolsToolBar[] = {
    Id::SidePane, Id::Calendar, Id::Rss, Id::Capture, Id::Separator, Id::Manual, Id::Tips,
};

// The tray menu reuses rows of kRows, among them MinimizeToTray, which stays disabled through
// never.
const ActionTable::MenuItem kTrayMenu[] = {{Id::ShowWindow}, {Id::MinimizeToTray}, {Id::Exit}};

} // namespace

// Each accessor returns a span over a static array, so callers may keep it for the life of the
// program.
std::span<const ActionTable::Row> rows()
{
    return kRows;
}
std::span<const ActionTable::MenuItem> menuBar()
{
    return kMenuBar;
}
std::span<const ActionId> mainToolBar()
{
    return kMainToolBar;
}
std::span<const ActionId> toolsToolBar()
{
    return kToolsToolBar;
}
std::span<const ActionTable::MenuItem> trayMenu()
{
    return kTrayMenu;
}

// Relies on Pen1 to Pen7 being consecutive ids: pen(1) is Pen1 and pen(4) is Pen1 + 3, that is
// Pen4. The argument is not range-checked, so callers keep it within 1-7.
ActionId pen(int k)
{
    return static_cast<ActionId>(static_cast<int>(ActionId::Pen1) + k - 1);
}

} // namespace morvia::MainActions
