/*
 * Builds one QAction per table row, owned by the given parent, and stores it in an array indexed
 * by ActionId. Menus and tool bars are then filled with these same action objects from layouts of
 * ids. The rows are kept as a span, so the row array must outlive the table for update() to read
 * the enable and check rules.
 */
#include "gui/app/ActionTable.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <map>
#include <vector>

namespace morvia {

ActionTable::ActionTable(std::span<const Row> rows, QObject* parent)
    : QObject(parent)
    , m_rows(rows)
{
    std::map<int, QActionGroup*> groups;
    for (const Row& row : rows) {
        const QIcon icon =
            row.icon ? QIcon(QStringLiteral(":/res/icons/%1.png").arg(QLatin1String(row.icon))) : QIcon();
        auto* a = new QAction(icon, QString::fromUtf8(row.text), parent);
        QList<QKeySequence> keys;
        // The standard bindings come first and the row's extra keys are appended without
        // duplicates: with Find's standard key plus "Ctrl+F; F3", the repeated Ctrl+F is dropped
        // and F3 is added.
        if (row.shortcut != QKeySequence::UnknownKey)
            keys = QKeySequence::keyBindings(row.shortcut);
        if (row.keys)
            for (const QKeySequence& k : QKeySequence::listFromString(QString::fromLatin1(row.keys)))
                if (!keys.contains(k))
                    keys.append(k);
        if (!keys.isEmpty())
            a->setShortcuts(keys);
        if (row.toolTip)
            a->setToolTip(QString::fromUtf8(row.toolTip));
        a->setCheckable(row.checkable);
        if (row.group) {
            // Each nonzero group number gets one exclusive QActionGroup, created the first time
            // that number appears in this constructor.
            QActionGroup*& group = groups[row.group];
            if (!group)
                group = new QActionGroup(parent);
            group->addAction(a);
        }
        // Ids that have no row keep a null pointer; an id listed twice has its slot taken by the
        // later row.
        m_actions[static_cast<size_t>(row.id)] = a;
    }
}

void ActionTable::onTriggered(ActionId id, std::function<void()> run)
{
    // The callable is moved into a slot whose context is this table, so it stops firing once the
    // table is destroyed.
    connect(action(id), &QAction::triggered, this, [run = std::move(run)] { run(); });
}

QList<QMenu*> ActionTable::buildMenuBar(QMenuBar* bar, std::span<const MenuItem> layout) const
{
    QList<QMenu*> menus;
    size_t begin = 0;
    // The loop runs one step past the end so that the last menu gets closed. Each Menu item starts
    // a new top-level menu, and items before the first one are skipped. For example, [Menu "File",
    // Open, Exit, Menu "Edit", Copy] gives File with Open and Exit, then Edit with Copy.
    for (size_t i = 0; i <= layout.size(); ++i) {
        if (i < layout.size() && layout[i].id != ActionId::Menu)
            continue;
        if (i > begin && layout[begin].id == ActionId::Menu) {
            QMenu* menu = bar->addMenu(QString::fromUtf8(layout[begin].title));
            fillMenu(menu, layout.subspan(begin + 1, i - begin - 1));
            menus.append(menu);
        }
        begin = i;
    }
    return menus;
}

void ActionTable::fillMenu(QMenu* menu, std::span<const MenuItem> layout) const
{
    // A stack of open menus: SubMenu pushes a nested menu, EndSubMenu returns to its parent, and
    // actions and separators go into the innermost one.
    std::vector<QMenu*> open{menu};
    for (const MenuItem& item : layout) {
        switch (item.id) {
        case ActionId::Separator:
            open.back()->addSeparator();
            break;
        case ActionId::SubMenu:
            open.push_back(open.back()->addMenu(QString::fromUtf8(item.title)));
            break;
        case ActionId::EndSubMenu:
            open.pop_back();
            break;
        default:
            open.back()->addAction(action(item.id));
            break;
        }
    }
}

void ActionTable::fillToolBar(QToolBar* bar, std::span<const ActionId> layout) const
{
    for (ActionId id : layout) {
        if (id == ActionId::Separator)
            bar->addSeparator();
        else
            bar->addAction(action(id));
    }
}

void ActionTable::update(const State& state) const
{
    for (const Row& row : m_rows) {
        QAction* a = action(row.id);
        // A row without a rule leaves that property as the action already has it.
        if (row.enabled)
            a->setEnabled(row.enabled(state));
        if (row.checked)
            a->setChecked(row.checked(state));
    }
}

} // namespace morvia
