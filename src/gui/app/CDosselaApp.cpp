#include "gui/app/CDosselaApp.h"

#include "gui/app/AttachmentActions.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/LinkCommands.h"
#include "gui/app/ProgramIcon.h"
#include "core/workspace/Startup.h"
#include "core/store/Cabinet.h"

#include <QCheckBox>
#include <QLibraryInfo>
#include <QTranslator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QThread>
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
        QMessageBox::critical(nullptr, QStringLiteral("Morvia"), QString::fromUtf8(ContentServer::kListenFailedMessage));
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
    QFileDialog dialog(m_frame.get(), QString(), QString(), QStringLiteral("资料柜文件 (*.fly)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("fly"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (!createCabinetFile(path.toStdString()))
        return;
    m_frame->cabinet().setOpenFlag(true);
    if (!openCabinet(path))
        return;
    m_frame->closeNodeWindows();
    QThread::msleep(50);
    m_frame->notice(QStringLiteral("资料柜创建成功，位置是：") + path);
}

void CDosselaApp::onOpenCabinet()
{
    const QString path = QFileDialog::getOpenFileName(m_frame.get(), QString(), QString(),
                                                      QStringLiteral("资料柜文件 (*.fly)"));
    if (!path.isEmpty())
        openCabinet(path);
}

bool CDosselaApp::openCabinet(const QString& path)
{
    // Attachment work on a pool thread still uses the cabinet being replaced.
    m_frame->commands()->attachments()->waitForIdle();
    if (!morvia::openCabinet(m_frame->state(), m_history, m_settings, path.toStdString()))
        return false;
    m_frame->afterCabinetOpened();
    return true;
}

void CDosselaApp::onCompact()
{
    CompactionUi ui;
    ui.askYesNo = [this](const std::string& question) {
        return QMessageBox::question(m_frame.get(), QStringLiteral("Morvia"), QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    ui.message = [this](const std::string& message) {
        QMessageBox::information(m_frame.get(), QStringLiteral("Morvia"), QString::fromStdString(message));
    };
    ui.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    morvia::compactCabinet(m_frame->cabinet(), ui);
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
