// The window with real WebEngine views against the real local server, on the
// offscreen platform. Every test opens a fresh temporary cabinet.

#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "core/store/Cabinet.h"
#include "gui/tree/CAddFileDlg.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineLoadingInfo>

using namespace morvia;

namespace {

QVariant evalJs(CDosselaView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 20000)
        QTest::qWait(20);
    return result;
}

bool waitLoaded(CDosselaView* view, const QString& urlPart)
{
    QElapsedTimer t;
    t.start();
    qint64 retryAt = 20000;
    while (t.elapsed() < 90000) {
        if (t.elapsed() > retryAt) {
            // The browser's first pages in a new process can stall on a slow
            // machine; asking again is what a person would do.
            retryAt += 20000;
            view->stop();
            view->load(QUrl(view->doc().url));
        }
        if (view->url().toString().contains(urlPart)) {
            bool done = false;
            QString state;
            view->page()->runJavaScript(QStringLiteral("document.readyState"), [&](const QVariant& v) {
                state = v.toString();
                done = true;
            });
            QElapsedTimer w;
            w.start();
            while (!done && w.elapsed() < 5000)
                QTest::qWait(20);
            if (state == QLatin1String("complete"))
                return true;
        }
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class GuiTest : public QObject
{
    Q_OBJECT

private:
    CDosselaApp* app() { return static_cast<CDosselaApp*>(qApp); }
    CMainFrame* frame() { return app()->mainFrame(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_folder = 0;
    int m_docs[3] = {};
    int m_sub[2] = {};

private slots:
    void initTestCase()
    {
        // Let the start page finish before other pages start their renderers.
        CDosselaView* start = frame()->findView(kStartPage);
        QVERIFY(start);
        QVERIFY(waitLoaded(start, QStringLiteral("INTRO.html")));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        QVERIFY(createCabinetFile(path.toStdString()));
        {
            Cabinet c;
            QVERIFY(c.open(path.toStdString(), [](const std::string&) {}));
            auto add = [&](const char* title, int parent, NodeType type) {
                NewNode n;
                n.title = title;
                n.parentId = parent;
                n.type = type;
                return c.newNode(n);
            };
            m_folder = add("第一个目录", 0, NodeType::Folder);
            m_docs[0] = add("资料甲", m_folder, NodeType::Document);
            m_docs[1] = add("资料乙", m_folder, NodeType::Document);
            m_docs[2] = add("资料丙", m_folder, NodeType::Document);
            m_sub[0] = add("子目录一", m_folder, NodeType::Folder);
            m_sub[1] = add("子目录二", m_folder, NodeType::Folder);
        }
        QVERIFY(app()->openCabinet(path));
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QVERIFY(dir);
        QVERIFY2(waitLoaded(dir, QStringLiteral("/dir/0")), qPrintable(dir->url().toString()));
    }

    void cleanup()
    {
        for (CDosselaView* v : frame()->views())
            if (v->pageCode() != kStartPage)
                v->close();
        QTest::qWait(50);
    }

    void progressText()
    {
        QCOMPARE(CMainFrame::progressText(4, 1), QStringLiteral("50% ") + QString(41, QLatin1Char('|')));
        QCOMPARE(CMainFrame::progressText(4, 3), QStringLiteral("100% ") + QString(81, QLatin1Char('|')));
        frame()->showProgress(4, 1);
        QCOMPARE(frame()->progressPane()->text(), CMainFrame::progressText(4, 1));
    }

    void folderLinkNavigatesTheFolderTab()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const QString href = QStringLiteral("MORVIA:DIR:%1").arg(m_folder);
        QCOMPARE(evalJs(dir, QStringLiteral("document.querySelectorAll('a[href=\"%1\"]').length").arg(href)).toInt(), 2);
        evalJs(dir, QStringLiteral("document.querySelector('a.text[href=\"%1\"]').click(); 1").arg(href));
        QTRY_VERIFY_WITH_TIMEOUT(dir->url().toString().endsWith(QStringLiteral("/dir/%1").arg(m_folder)), 20000);
        QCOMPARE(dir->title(), QStringLiteral("【目录】第一个目录"));
        QCOMPARE(frame()->tabs()->tabText(frame()->tabs()->indexOf(dir)), QStringLiteral("【目录】第一个目录"));
        QCOMPARE(frame()->state().currentFolder(), m_folder);
    }

    void untrustedPageRunsNoCommand()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const QString before = dir->url().toString();
        frame()->openWebPage(QStringLiteral("about:blank"), QStringLiteral("web"), kWebPage);
        CDosselaView* web = frame()->activeView();
        QVERIFY(web != dir);
        // The links are made by script: a page address holding a command word
        // would itself be refused.
        web->setHtml(QStringLiteral("<p id=p>untrusted</p>"), QUrl(QStringLiteral("http://example.com/")));
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(web, QStringLiteral("!!document.getElementById('p')")).toBool(), 20000);
        evalJs(web, QStringLiteral("var a = document.createElement('a'); a.id = 'l'; a.href = 'MORVIA:DIR:%1';"
                                   "document.body.appendChild(a); var d = document.createElement('a'); d.id = 'd';"
                                   "d.href = 'morvia:del:%2'; document.body.appendChild(d); 1")
                        .arg(m_folder)
                        .arg(m_docs[0]));
        QSignalSpy commands(web, &CDosselaView::commandRun);
        evalJs(web, QStringLiteral("document.getElementById('l').click(); document.getElementById('d').click(); 1"));
        QTest::qWait(1500);
        QCOMPARE(commands.count(), 0);
        QCOMPARE(dir->url().toString(), before);
        QCOMPARE(frame()->cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[0])), 1);
    }

    void httpErrorShowsTheBuiltInErrorPage()
    {
        // A web server of the test's own that answers 404.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&server] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found");
                s->disconnectFromHost();
            });
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/missing").arg(server.serverPort());
        frame()->openWebPage(url, QStringLiteral("web"), kWebPage);
        CDosselaView* web = frame()->activeView();
        QTRY_VERIFY_WITH_TIMEOUT(web->url().toString().endsWith(QStringLiteral("error.html")), 30000);
    }

    void specialPageOpensOnce()
    {
        frame()->openSpecialPage(kStartPage);
        frame()->openSpecialPage(kStartPage);
        int count = 0;
        for (CDosselaView* v : frame()->views())
            count += v->pageCode() == kStartPage;
        QCOMPARE(count, 1);
        QCOMPARE(frame()->activeView()->pageCode(), static_cast<int>(kStartPage));
    }

    void pageScriptCutChecked()
    {
        frame()->openFolderPage(m_folder, QStringLiteral("第一个目录"), true);
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_folder)));
        frame()->state().setCutList(std::string());
        evalJs(dir, QStringLiteral("UnCheckAll(); var b = document.querySelectorAll('input[type=checkbox]');"
                                   "b[0].checked = true; b[2].checked = true; CutChecked(); b.length"));
        const std::string expected = std::to_string(m_docs[0]) + "|" + std::to_string(m_docs[2]) + "|";
        QTRY_COMPARE_WITH_TIMEOUT(frame()->state().cutList(), expected, 20000);

        evalJs(dir, QStringLiteral("UnCheckAll(); CutChecked(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(dir, QStringLiteral("document.getElementById('Loading').innerText")).toString(),
                                  QStringLiteral("请至少选择一个资料！"), 20000);
    }

    void treeShowsFoldersFirst()
    {
        CTreeDialog* tree = frame()->treePanel();
        QTreeWidgetItem* folder = tree->findItem(m_folder);
        QVERIFY(folder);
        QCOMPARE(folder->parent(), tree->cabinetItem());
        QStringList order;
        for (int i = 0; i < folder->childCount(); ++i)
            order << folder->child(i)->data(0, CTreeDialog::LabelRole).toString();
        QCOMPARE(order, (QStringList {QStringLiteral("子目录二"), QStringLiteral("子目录一"), QStringLiteral("资料甲"),
                                      QStringLiteral("资料乙"), QStringLiteral("资料丙")}));
        QCOMPARE(CTreeDialog::itemImage(folder), 2);
        QCOMPARE(CTreeDialog::itemImage(folder->child(2)), 4);
    }

    void propertiesWithoutChangeWriteNothing()
    {
        CTreeDialog* tree = frame()->treePanel();
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        tree->runDialog = [](CAddFileDlg& dialog) {
            dialog.accept(); // OK without touching a field
            return true;
        };
        QSignalSpy reloads(dir, &QWebEngineView::loadStarted);
        const int changesBefore = frame()->cabinet().db().runScalar("select total_changes()");
        QVERIFY(!tree->nodeProperties(m_docs[1]));
        QCOMPARE(frame()->cabinet().db().runScalar("select total_changes()"), changesBefore);
        QTest::qWait(500);
        QCOMPARE(reloads.count(), 0);

        tree->runDialog = [](CAddFileDlg& dialog) {
            dialog.templateBox()->setCurrentIndex(2);
            dialog.accept();
            return true;
        };
        QVERIFY(tree->nodeProperties(m_docs[1]));
        QCOMPARE(frame()->cabinet().db().runScalar("select Template from TTree where NodeId=" + std::to_string(m_docs[1])), 2);
        tree->runDialog = nullptr;
    }

    void dropReordersTurn()
    {
        CTreeDialog* tree = frame()->treePanel();
        QTreeWidgetItem* folder = tree->findItem(m_folder);
        QTreeWidgetItem* first = tree->findItem(m_docs[0]);
        QTreeWidgetItem* third = tree->findItem(m_docs[2]);
        // Drop the third document after the first.
        QVERIFY(tree->onDrop(third, folder, first, CTreeDialog::DropMarker::None));
        Cabinet& c = frame()->cabinet();
        auto turn = [&](int id) { return c.db().runScalar("select Turn from TTree where NodeId=" + std::to_string(id)); };
        const int base = 1; // the first document's Turn
        QCOMPARE(turn(m_docs[0]), base);
        QCOMPARE(turn(m_docs[2]), base + 1);
        QCOMPARE(turn(m_docs[1]), base + 3);
        // Onto a document: refused.
        QVERIFY(!tree->onDrop(third, first, nullptr, CTreeDialog::DropMarker::FirstChild));
        // Into the cabinet item: ParentId 0.
        QVERIFY(tree->onDrop(third, tree->cabinetItem(), nullptr, CTreeDialog::DropMarker::LastChild));
        QCOMPARE(c.db().runScalar("select ParentId from TTree where NodeId=" + std::to_string(m_docs[2])), 0);
        // Onto its own parent: first among the nodes of its kind.
        QTreeWidgetItem* second = tree->findItem(m_docs[1]);
        QVERIFY(tree->onDrop(second, folder, nullptr, CTreeDialog::DropMarker::FirstChild));
        QCOMPARE(turn(m_docs[1]), 1);
        QVERIFY(c.db().runScalar("select min(Turn) from TTree where Type=4 and ParentId=" + std::to_string(m_folder)) == 1);
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=4 and Turn=1 and ParentId=" + std::to_string(m_folder)), 1);
        // Onto a fixed item other than the cabinet item: refused.
        QVERIFY(!tree->onDrop(second, tree->tree()->topLevelItem(1), nullptr, CTreeDialog::DropMarker::LastChild));
    }

    void renameAndClear()
    {
        CTreeDialog* tree = frame()->treePanel();
        Cabinet& c = frame()->cabinet();
        QTreeWidgetItem* item = tree->findItem(m_docs[0]);
        const int changes = c.db().runScalar("select total_changes()");
        QVERIFY(!tree->finishRename(item, QStringLiteral("资料甲")));
        QVERIFY(!tree->finishRename(item, QString()));
        QCOMPARE(c.db().runScalar("select total_changes()"), changes);
        QVERIFY(tree->finishRename(item, QStringLiteral("新名字 '50%'")));
        QCOMPARE(QString::fromStdString(c.db().runQuery("select Title from TTree where NodeId=" + std::to_string(m_docs[0])).stringOr(0)),
                 QStringLiteral("新名字 '50%'"));
        QCOMPARE(QString::fromStdString(frame()->state().title(m_docs[0]).value_or("")), QStringLiteral("新名字 '50%'"));

        // A folder of only sub-folders: no question, nothing cleared.
        int questions = 0;
        tree->askYesNo = [&](const QString&) {
            ++questions;
            return true;
        };
        QVERIFY(!tree->clearFolder(m_sub[0]));
        QCOMPARE(questions, 0);
        QVERIFY(tree->clearFolder(m_folder));
        QCOMPARE(questions, 1);
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=4 and ParentId=" + std::to_string(m_folder)), 0);
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=2 and ParentId=" + std::to_string(m_folder)), 2);
        // Its item is gone (small ids also name the recommended sites further down).
        QTreeWidgetItem* gone = tree->findItem(m_docs[1]);
        QVERIFY(!gone || !CTreeDialog::isDocumentItem(gone));
        tree->askYesNo = nullptr;
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ResSchemeHandler::registerSchemes();
    CDosselaApp app(argc, argv);
    if (!app.initInstance(std::nullopt))
        return 1;
    GuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuiTest.moc"
