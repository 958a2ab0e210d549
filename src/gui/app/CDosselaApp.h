#pragma once
// The application: start-up, the choice of the cabinet, the history of
// recently opened cabinets, and the commands that create, open and compact
// cabinets.

#include "core/workspace/History.h"
#include "gui/app/QtSettings.h"

#include <QApplication>

#include <memory>
#include <optional>

namespace morvia {

class CMainFrame;

class CDosselaApp : public QApplication
{
    Q_OBJECT

public:
    CDosselaApp(int& argc, char** argv);
    ~CDosselaApp() override;

    // The start-up sequence; false when the window cannot start, or when a
    // window already running took the cabinet (handedOver()).
    bool initInstance(const std::optional<std::string>& commandLineCabinet);
    bool handedOver() const { return m_handedOver; }

    CMainFrame* mainFrame() const { return m_frame.get(); }
    QtSettings& settings() { return m_settings; }
    // Whether the application's palette is a dark one.
    static bool darkPalette();
    // The width a window needs to show its whole caption in a title bar.
    static int captionWidth(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    History& history() { return m_history; }
    // Up to five recent cabinets, newest first (reloaded from the settings).
    std::vector<std::string> recentCabinets();

    // Commands.
    void onNewCabinet();
    void onOpenCabinet();
    bool openCabinet(const QString& path);
    void onCompact();
    void onAbout();

    // The product title of window captions and menus, made by the build from
    // the version ("Morvia 3.0 Beta" for 3.0.0~beta1).
    static QString productTitle() { return QStringLiteral(MORVIA_PRODUCT_TITLE); }

    // INT, TERM and HUP end the program as 退出 does: unsaved edits are asked
    // about first. The handler only writes a byte that the event loop reads.
    // Called again, it takes the signals back from whoever set others.
    void watchStopSignals();

private:
    // The colours the settings ask for, and the browser told of a dark desktop.
    void applyColorScheme();

    QtSettings m_settings;
    History m_history;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_firstNew = true;
    bool m_handedOver = false;
};

} // namespace morvia
