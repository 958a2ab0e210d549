#include "gui/app/CDosselaApp.h"

#include "core/workspace/Startup.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CabinetSession.h"
#include "gui/app/ProgramIcon.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTranslator>
#include <QVBoxLayout>

namespace morvia {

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
