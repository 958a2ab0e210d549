// Takes the screenshots of docs/ from the real window on the demonstration
// cabinet. Run under an X server (xvfb-run) so that pages render as a person
// sees them:
//   xvfb-run -a -s "-screen 0 1366x800x24" build/src/take_screenshots CABINET OUTDIR

#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace morvia;

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void shoot(CMainFrame* frame, const QString& path)
{
    settle(2500);
    QScreen* screen = frame->screen();
    QPixmap shot = screen->grabWindow(0, frame->x(), frame->y(), frame->frameGeometry().width(),
                                      frame->frameGeometry().height());
    shot.save(path);
    qInfo("wrote %s", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        qCritical("usage: take_screenshots CABINET OUTDIR");
        return 2;
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ResSchemeHandler::registerSchemes();
    CDosselaApp app(argc, argv);
    const QString cabinet = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    if (!app.initInstance(std::nullopt))
        return 1;
    CMainFrame* frame = app.mainFrame();
    frame->move(0, 0);
    frame->resize(frame->screen()->geometry().size());

    frame->openSpecialPage(kStartPage);
    shoot(frame, out + QStringLiteral("/start-page-empty.png"));

    app.openCabinet(cabinet);
    CTreeDialog* tree = frame->treePanel();
    tree->expandAll();
    shoot(frame, out + QStringLiteral("/folder-page.png"));

    // The first folder with documents, and its first document.
    int folder = 0, document = 0;
    {
        CppSQLite3Query q = frame->cabinet().db().runQuery(
            "select ParentId, NodeId from TTree where Type=4 and ParentId>0 and NodeId in (select NodeId from TContent where "
            "Link<>'' and (Password is null or Password='')) order by NodeId limit 1");
        folder = q.intOr(0, 0);
        document = q.intOr(1, 0);
    }
    if (folder) {
        frame->openFolderPage(folder, QString::fromStdString(frame->state().title(folder).value_or("")), true);
        tree->revealNode(folder, true);
        shoot(frame, out + QStringLiteral("/subfolder-page.png"));
        frame->openSpecialPage(document);
        tree->revealNode(document, false);
        shoot(frame, out + QStringLiteral("/document-page.png"));
    }
    frame->openSearchResults(QStringLiteral("资料柜"));
    frame->sidePaneTabs()->setCurrentIndex(1);
    shoot(frame, out + QStringLiteral("/search-results.png"));
    frame->openSpecialPage(kStartPage);
    frame->sidePaneTabs()->setCurrentIndex(0);
    shoot(frame, out + QStringLiteral("/start-page.png"));
    return 0;
}
