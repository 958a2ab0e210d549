/*
 * Owns the main window's QTabWidget. The constructor makes it the central widget of a QMainWindow,
 * adds a corner row of five navigation buttons, and applies the strip options stored under
 * TabStrip/ in the given QSettings. Each setter keeps a member copy of its option, so saveState
 * can write them all back; in this file only chooseFont calls saveState. Views are found by
 * walking the tabs and keeping those that are CDosselaView, so pages added through addTab are
 * skipped by views, findView and activeView. Close requests are only passed on as closeRequested
 * with a tab index; taking the page out is left to remove.
 */
#include "gui/app/TabManager.h"

#include "gui/view/CDosselaView.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QSettings>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <utility>

namespace morvia {

// Parented to the window, so the manager goes away with it.
TabManager::TabManager(QSettings& settings, QWidget* window)
    : QObject(window)
    , m_settings(settings)
{
    m_tabs = new QTabWidget(window);
    m_tabs->setDocumentMode(true);
    m_tabs->setMovable(true);
    m_tabs->setElideMode(Qt::ElideRight);
    // A window that is not a QMainWindow only becomes the tab widget's parent; the tab widget is
    // not put in its layout.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setCentralWidget(m_tabs);
    // A tab's own close button passes on its index unchanged.
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &TabManager::closeRequested);
    connect(m_tabs, &QTabWidget::currentChanged, this, &TabManager::currentChanged);
    m_tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on any tab closes the current tab, not the one clicked. A click on empty strip
    // space gives tabAt -1 and is ignored.
    connect(m_tabs->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click on the strip closes the active window.
        if (m_tabs->tabBar()->tabAt(at) >= 0)
            emit closeRequested(m_tabs->currentIndex());
    });
    // The buttons must exist before loadState, because setNavigationButtons shows or hides
    // m_buttons.
    createButtons();
    loadState();
}

void TabManager::createButtons()
{
    m_buttons = new QWidget(m_tabs);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // These actions and the pixmaps below are matched by position, so the two arrays must stay in
    // the same order and length.
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"First", [this] { m_tabs->setCurrentIndex(0); }},
        {"Prev", [this] { previous(); }},
        {"Next", [this] { next(); }},
        {"Last", [this] { m_tabs->setCurrentIndex(m_tabs->count() - 1); }},
        {"Close", [this] { emit closeRequested(m_tabs->currentIndex()); }},
    };
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MediaSkipBackward, QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight,
                                              QStyle::SP_MediaSkipForward, QStyle::SP_TitleBarCloseButton};
    int i = 0;
    for (const auto& [tip, action] : buttons) {
        auto* b = new QToolButton(m_buttons);
        b->setAutoRaise(true);
        b->setToolTip(QString::fromLatin1(tip));
        b->setIcon(m_tabs->style()->standardIcon(pixmaps[i++]));
        // connect keeps its own copy of each std::function, so the local array may go away when
        // this function returns.
        connect(b, &QToolButton::clicked, this, action);
        row->addWidget(b);
    }
    m_tabs->setCornerWidget(m_buttons, Qt::TopRightCorner);
}

void TabManager::loadState()
{
    // Defaults when unset: auto-hide on, close buttons on, navigation buttons off, position 0
    // (North).
    setAutoHide(m_settings.value(QStringLiteral("TabStrip/AutoHide"), true).toBool());
    setCloseButtons(m_settings.value(QStringLiteral("TabStrip/CloseButton"), true).toBool());
    setNavigationButtons(m_settings.value(QStringLiteral("TabStrip/FourButtons"), false).toBool());
    // Any stored integer is accepted here; setPosition masks it to one of the four sides.
    setPosition(static_cast<TabPosition>(m_settings.value(QStringLiteral("TabStrip/Position"), 0).toInt()));
    QFont font;
    const QString stored = m_settings.value(QStringLiteral("TabStrip/Font")).toString();
    // A font is applied only when the stored string parses. Otherwise the tab bar keeps its
    // default font.
    if (!stored.isEmpty() && font.fromString(stored))
        m_tabs->tabBar()->setFont(font);
}

void TabManager::saveState()
{
    m_settings.setValue(QStringLiteral("TabStrip/AutoHide"), m_autoHide);
    m_settings.setValue(QStringLiteral("TabStrip/CloseButton"), m_closeButtons);
    m_settings.setValue(QStringLiteral("TabStrip/FourButtons"), m_navigationButtons);
    m_settings.setValue(QStringLiteral("TabStrip/Position"), static_cast<int>(m_position));
    // QFont::toString is the form that loadState reads back with fromString.
    m_settings.setValue(QStringLiteral("TabStrip/Font"), m_tabs->tabBar()->font().toString());
}

void TabManager::setAutoHide(bool on)
{
    m_autoHide = on;
    // With auto-hide on, QTabBar hides the strip while fewer than two tabs are open.
    m_tabs->tabBar()->setAutoHide(on);
}

void TabManager::setCloseButtons(bool on)
{
    m_closeButtons = on;
    m_tabs->setTabsClosable(on);
}

void TabManager::setNavigationButtons(bool on)
{
    m_navigationButtons = on;
    m_buttons->setVisible(on);
}

void TabManager::setPosition(TabPosition position)
{
    m_position = position;
    static const QTabWidget::TabPosition map[] = {QTabWidget::North, QTabWidget::South, QTabWidget::West,
                                                  QTabWidget::East};
    // Example: a stored 5 gives 5 & 3 = 1, which is South. m_position keeps 5, so saveState writes
    // 5 back.
    m_tabs->setTabPosition(map[static_cast<int>(position) & 3]);
}

void TabManager::chooseFont()
{
    bool ok = false;
    // The dialog opens at the current tab font. On cancel, ok stays false and neither the font nor
    // the settings change.
    const QFont font = QFontDialog::getFont(&ok, m_tabs->tabBar()->font(), m_tabs->window());
    if (ok) {
        m_tabs->tabBar()->setFont(font);
        saveState();
    }
}

QList<CDosselaView*> TabManager::views() const
{
    QList<CDosselaView*> list;
    // Tabs whose widget is not a CDosselaView are left out of the list.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto* v = qobject_cast<CDosselaView*>(m_tabs->widget(i)))
            list.append(v);
    return list;
}

CDosselaView* TabManager::activeView() const
{
    return qobject_cast<CDosselaView*>(m_tabs->currentWidget());
}

CDosselaView* TabManager::findView(int pageCode) const
{
    // Tabs are searched in strip order, so with two views of the same page code the first one
    // wins.
    for (CDosselaView* v : views())
        if (v->pageCode() == pageCode)
            return v;
    return nullptr;
}

void TabManager::addView(CDosselaView* view)
{
    const int index = m_tabs->addTab(view, view->title());
    m_tabs->setTabToolTip(index, view->title());
    m_tabs->setCurrentIndex(index);
    // The index is looked up on each title change because tabs can be moved. A view no longer in
    // the tabs gives -1 and is ignored.
    connect(view, &CDosselaView::documentTitleChanged, this, [this, view](const QString& title) {
        const int i = m_tabs->indexOf(view);
        if (i >= 0) {
            m_tabs->setTabText(i, title);
            m_tabs->setTabToolTip(i, title);
        }
    });
}

void TabManager::addTab(QWidget* page, const QIcon& icon, const QString& title)
{
    const int index = m_tabs->addTab(page, icon, title);
    m_tabs->setTabToolTip(index, title);
    m_tabs->setCurrentIndex(index);
}

void TabManager::remove(QWidget* page)
{
    const int index = m_tabs->indexOf(page);
    // QTabWidget::removeTab does not delete the page; the caller keeps ownership of it.
    if (index >= 0)
        m_tabs->removeTab(index);
}

void TabManager::activate(QWidget* page)
{
    m_tabs->setCurrentWidget(page);
}

void TabManager::activateTab(int index)
{
    // Indices outside the open tabs are ignored.
    if (index >= 0 && index < m_tabs->count())
        m_tabs->setCurrentIndex(index);
}

void TabManager::previous()
{
    const int i = m_tabs->currentIndex();
    // previous and next stop at the ends; they do not wrap around.
    if (i > 0)
        m_tabs->setCurrentIndex(i - 1);
}

void TabManager::next()
{
    const int i = m_tabs->currentIndex();
    // i >= 0 guards the empty tab widget, whose current index is -1.
    if (i >= 0 && i + 1 < m_tabs->count())
        m_tabs->setCurrentIndex(i + 1);
}

} // namespace morvia
