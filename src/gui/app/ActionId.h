#pragma once
// The main window's commands, by name. The menus, tool bars and the tray
// menu list these; MainActions gives each its text, icon and rules.

namespace morvia {

enum class ActionId {
    New, Open, Compact, ExportCabinet, ExportMht, ExportPng, ExportXml, Print, PrintPreview, PrintSetup, Exit,
    Back, Forward, Refresh, StartPage, DirPage, EditMode, Save, AddToCabinet, Copy, Cut, Paste, Undo, Find,
    Highlight, SidePane, Tips, CollapseTree, ExpandTree, Capture, Calendar, Rss, Manual, Update, Website, About,
    TabAutoHide, TabClose, TabButtons, TabTop, TabBottom, TabLeft, TabRight, TabFont,
    Pen1, Pen2, Pen3, Pen4, Pen5, Pen6, Pen7, ShowWindow, MinimizeToTray,
    Count,
    // Layout marks of menus and tool bars, not commands.
    Separator, Menu, SubMenu, EndSubMenu,
};

} // namespace morvia
