#pragma once
// The tab strip of the main window: its tabs (browser views and the
// calendar), moving between them, and the strip's own settings (auto-hide,
// close buttons, the four navigation buttons, position, font), kept in the
// user's settings. Closing is the window's decision: the strip only asks.

#include <QList>
#include <QObject>

class QIcon;
class QSettings;
class QTabWidget;
class QWidget;

namespace morvia {

class CDosselaView;

enum class TabPosition { Top, Bottom, Left, Right };

class TabManager : public QObject
{
    Q_OBJECT

public:
    // The strip becomes the central widget of `window`.
    TabManager(QSettings& settings, QWidget* window);

    QTabWidget* tabs() const { return m_tabs; }
    QList<CDosselaView*> views() const;
    CDosselaView* activeView() const;
    CDosselaView* findView(int pageCode) const;

    // A new tab for the view, made current; its text follows the document title.
    void addView(CDosselaView* view);
    void addTab(QWidget* page, const QIcon& icon, const QString& title);
    void remove(QWidget* page);
    void activate(QWidget* page);
    void activateTab(int index);
    void previous();
    void next();

    void setAutoHide(bool on);
    void setCloseButtons(bool on);
    void setNavigationButtons(bool on);
    void setPosition(TabPosition position);
    bool autoHide() const { return m_autoHide; }
    bool closeButtons() const { return m_closeButtons; }
    bool navigationButtons() const { return m_navigationButtons; }
    TabPosition position() const { return m_position; }
    // Asks for the strip's font, and keeps it.
    void chooseFont();
    void saveState();

signals:
    void closeRequested(int index);
    void currentChanged();

private:
    void createButtons();
    void loadState();

    QSettings& m_settings;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_buttons = nullptr;
    bool m_autoHide = true;
    bool m_closeButtons = true;
    bool m_navigationButtons = false;
    TabPosition m_position = TabPosition::Top;
};

} // namespace morvia
