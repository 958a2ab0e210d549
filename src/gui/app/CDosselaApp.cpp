#include "gui/app/CDosselaApp.h"

#include "core/workspace/Startup.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CabinetSession.h"
#include "gui/app/ProgramIcon.h"
#include "gui/app/SingleWindow.h"
#include "gui/view/DarkPages.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QSpacerItem>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvia {
namespace {

int g_stopSignalFd = -1; // the write end, used by the signal handler only

void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopSignalFd, &byte, 1);
    errno = saved;
}

} // namespace

CDosselaApp::CDosselaApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Morvia"));
    setApplicationName(QStringLiteral("Morvia"));
    // Window captions end with the product title (Qt adds the display name
    // to a caption that does not already end with it).
    setApplicationDisplayName(productTitle());
    setWindowIcon(programIcon());
    // Desktops match windows to the menu entry morvia.desktop by this name.
    setDesktopFileName(QStringLiteral("morvia"));
    // The interface is Simplified Chinese: Qt's own texts (Yes/No, Open/Save
    // dialogs, page setup) follow it.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    // The last window hides in the tray instead of closing; exit is explicit.
    setQuitOnLastWindowClosed(false);
    // Dialogs are made wide enough for their caption.
    installEventFilter(this);
}

int CDosselaApp::captionWidth(const QWidget* window)
{
    // As the window manager shows it: Qt adds the program's name; room for
    // the icon and the title bar's buttons.
    QString caption = window->windowTitle();
    if (!caption.endsWith(applicationDisplayName()))
        caption += QStringLiteral(" — ") + applicationDisplayName();
    return QFontMetrics(window->font()).horizontalAdvance(caption) + 160;
}

bool CDosselaApp::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before the dialog's own show handling, which sizes a message box.
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && !dialog->property("morviaCaptionFitted").toBool()) {
            dialog->setProperty("morviaCaptionFitted", true);
            const int needed = captionWidth(dialog);
            auto* box = qobject_cast<QMessageBox*>(dialog);
            auto* grid = box ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
            if (grid)
                grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                              1, grid->columnCount());
            else if (dialog->minimumWidth() < needed && dialog->maximumWidth() >= needed)
                dialog->setMinimumWidth(needed);
        }
    }
    return QApplication::eventFilter(watched, event);
}

bool CDosselaApp::darkPalette()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void CDosselaApp::applyColorScheme()
{
    // "dark" or "light" override the desktop's choice; anything else follows it.
    const QString scheme = m_settings.qsettings().value(QStringLiteral("setting/ColorScheme")).toString();
    if (scheme == QLatin1String("dark") && !darkPalette()) {
        setStyle(QStringLiteral("Fusion"));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(50, 50, 54));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::BrightText, QColor(255, 110, 110));
        dark.setColor(QPalette::Link, QColor(138, 180, 248));
        dark.setColor(QPalette::Highlight, QColor(60, 110, 180));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        setPalette(dark);
    } else if (scheme == QLatin1String("light") && darkPalette()) {
        setStyle(QStringLiteral("Fusion"));
        setPalette(style()->standardPalette());
    }
    if (darkPalette())
        useDarkBrowserTheme();
}

CDosselaApp::~CDosselaApp()
{
    // The window (and with it the server's threads) goes before the
    // application object it uses.
    m_frame.reset();
}

bool CDosselaApp::initInstance(const std::optional<std::string>& commandLineCabinet)
{
    // Windows-only steps of the original start-up (sockets, OLE, the browser's
    // feature-control value) have nothing to do here.
    // A window already running takes the cabinet and comes to the front.
    const QString file =
        commandLineCabinet ? QFileInfo(QString::fromStdString(*commandLineCabinet)).absoluteFilePath() : QString();
    if (SingleWindow::handOver(file)) {
        m_handedOver = true;
        return false;
    }
    applyColorScheme();
    m_frame = std::make_unique<CMainFrame>(this);
    if (!m_frame->startListening()) {
        QMessageBox::critical(nullptr, QStringLiteral("Morvia"),
                              QString::fromUtf8(ContentServer::kListenFailedMessage));
        return false;
    }
    // The normal size fits the work area with room for the frame, so the
    // window fits the screen even where "maximised" means nothing (no window
    // manager) or until the window manager has maximised it.
    if (QScreen* screen = m_frame->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size(area.width() * 9 / 10, area.height() * 85 / 100);
        m_frame->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    }
    m_frame->showMaximized();
    // Window managers may pass over the state a window is mapped with
    // (openbox does): asked again once the window is on the screen.
    QTimer::singleShot(0, m_frame.get(), [frame = m_frame.get()] {
        if (frame->isVisible()) {
            frame->setWindowState(frame->windowState() & ~Qt::WindowMaximized);
            frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
        }
    });
    watchStopSignals();
    auto* single = new SingleWindow(this);
    connect(single, &SingleWindow::fileReceived, this, [this](const QString& received) {
        m_frame->restoreFromTray();
        // Opened once the request has been answered: opening may ask questions.
        if (!received.isEmpty() && received != m_frame->cabinetSession()->cabinetPath())
            QMetaObject::invokeMethod(
                this, [this, received] { openCabinet(received); }, Qt::QueuedConnection);
    });
    if (!single->listen())
        qWarning("morvia: later starts cannot reach this window: %s", qPrintable(SingleWindow::serverName()));
    // A desktop logout asks like 退出; without interaction the edits are saved.
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (m_frame && !m_frame->endSession(manager.allowsInteraction()))
            manager.cancel();
        manager.release();
    });
    onNewCabinet(); // the first call only opens the start page
    m_history.load(m_settings);
    const StartupChoice choice = chooseStartupCabinet(commandLineCabinet, m_history);
    if (!choice.cabinet.empty())
        openCabinet(QString::fromStdString(choice.cabinet));
    // Only a start without a cabinet argument looks for updates.
    if (!commandLineCabinet)
        m_frame->startUpdateCheck();
    return true;
}

void CDosselaApp::watchStopSignals()
{
    if (g_stopSignalFd < 0) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            return;
        g_stopSignalFd = fds[1];
        auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
            char buffer[16];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            if (m_frame)
                m_frame->requestExit();
        });
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::vector<std::string> CDosselaApp::recentCabinets()
{
    History fresh;
    fresh.load(m_settings);
    return fresh.recent(5);
}

void CDosselaApp::onNewCabinet()
{
    if (m_firstNew) {
        m_firstNew = false;
        m_frame->openSpecialPage(kStartPage);
        return;
    }
    m_frame->cabinetSession()->createNew();
}

void CDosselaApp::onOpenCabinet()
{
    m_frame->cabinetSession()->choose();
}

bool CDosselaApp::openCabinet(const QString& path)
{
    return m_frame->cabinetSession()->open(path);
}

void CDosselaApp::onCompact()
{
    m_frame->cabinetSession()->compact();
}

void CDosselaApp::onAbout()
{
    QDialog dialog(m_frame.get());
    dialog.setWindowTitle(QStringLiteral("关于 Morvia"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QTextBrowser(&dialog);
    QFile about(QStringLiteral(":/res/ABOUT.HTML"));
    if (about.open(QIODevice::ReadOnly))
        text->setHtml(QString::fromUtf8(about.readAll()));
    text->setOpenExternalLinks(true);
    text->setMinimumSize(460, 360);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace morvia
