#include "gui/app/ActionTable.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <map>
#include <vector>

namespace morvia {

ActionTable::ActionTable(std::span<const Spec> specs, QObject* parent)
    : QObject(parent)
    , m_specs(specs)
{
    std::map<int, QActionGroup*> groups;
    for (const Spec& spec : specs) {
        const QIcon icon =
            spec.icon ? QIcon(QStringLiteral(":/res/icons/%1.png").arg(QLatin1String(spec.icon))) : QIcon();
        auto* a = new QAction(icon, QString::fromUtf8(spec.text), parent);
        if (spec.shortcut != QKeySequence::UnknownKey)
            a->setShortcut(spec.shortcut);
        if (spec.toolTip)
            a->setToolTip(QString::fromUtf8(spec.toolTip));
        a->setCheckable(spec.checkable);
        if (spec.group) {
            QActionGroup*& group = groups[spec.group];
            if (!group)
                group = new QActionGroup(parent);
            group->addAction(a);
        }
        m_actions[static_cast<size_t>(spec.id)] = a;
    }
}

void ActionTable::onTriggered(ActionId id, std::function<void()> run)
{
    connect(action(id), &QAction::triggered, this, [run = std::move(run)] { run(); });
}

QList<QMenu*> ActionTable::buildMenuBar(QMenuBar* bar, std::span<const MenuItem> layout) const
{
    QList<QMenu*> menus;
    size_t begin = 0;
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
    for (const Spec& spec : m_specs) {
        QAction* a = action(spec.id);
        if (spec.enabled)
            a->setEnabled(spec.enabled(state));
        if (spec.checked)
            a->setChecked(spec.checked(state));
    }
}

} // namespace morvia
