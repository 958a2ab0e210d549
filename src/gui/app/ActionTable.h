#pragma once
// The window's actions made from one declarative table: each row names the
// command (ActionId), its text, icon, standard shortcut, tool tip, whether it
// is checkable, and the rules that enable and check it. Menus, tool bars and
// the tray menu are built from layouts of ids; update() applies the rules to
// the facts of the moment. Who carries a command out is connected by the
// window (onTriggered).

#include "gui/app/ActionId.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <span>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace morvia {

class ActionTable : public QObject
{
    Q_OBJECT

public:
    // What the rules look at.
    struct State
    {
        bool cabinetOpen = false;
        bool hasView = false;  // a browser tab is active
        bool editing = false;  // ... in edit mode
        bool document = false; // ... showing a cabinet document
        int pageCode = 1;
        bool calendar = false; // the calendar tab is active
        int pen = 0;
        bool tips = false;
    };
    using Rule = bool (*)(const State&);

    struct Row
    {
        ActionId id;
        const char* text;           // UTF-8, as shown
        const char* icon = nullptr; // a picture of :/res/icons/, without ".png"
        QKeySequence::StandardKey shortcut = QKeySequence::UnknownKey;
        const char* keys = nullptr; // more shortcuts, "Ctrl+PgDown; F6" (after the standard one)
        const char* toolTip = nullptr;
        bool checkable = false;
        int group = 0;          // the actions of one nonzero group exclude each other
        Rule enabled = nullptr; // none: left enabled
        Rule checked = nullptr; // none: the action keeps its own check
    };

    // One row of a menu layout: an action, a separator, or the start of a
    // top-level menu or a submenu (with its title) and the end of a submenu.
    struct MenuItem
    {
        ActionId id;
        const char* title = nullptr;
    };

    ActionTable(std::span<const Row> rows, QObject* parent);

    QAction* action(ActionId id) const { return m_actions[static_cast<size_t>(id)]; }
    void onTriggered(ActionId id, std::function<void()> run);

    // The top-level menus made, in order.
    QList<QMenu*> buildMenuBar(QMenuBar* bar, std::span<const MenuItem> layout) const;
    void fillMenu(QMenu* menu, std::span<const MenuItem> layout) const;
    void fillToolBar(QToolBar* bar, std::span<const ActionId> layout) const;

    void update(const State& state) const;

private:
    std::span<const Row> m_rows;
    std::array<QAction*, static_cast<size_t>(ActionId::Count)> m_actions{};
};

} // namespace morvia
