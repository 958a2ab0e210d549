// The window with real WebEngine views against the real local server, on the
// offscreen platform. Every test opens a fresh temporary cabinet.

#include "../core/TestHttpServer.h"
#include "ImageCompare.h"
#include "WindowTestSupport.h"
#include "core/links/LinkCommand.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/Passwords.h"
#include "core/text/Encoding.h"
#include "core/transfer/UpdateCheck.h"
#include "core/workspace/IniFileSettings.h"
#include "gui/app/AttachmentActions.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CabinetSession.h"
#include "gui/app/LinkCommands.h"
#include "gui/app/NoticeBalloon.h"
#include "gui/app/PreferencesDialog.h"
#include "gui/calendar/CCalendarView.h"
#include "gui/transfer/CExport1Dlg.h"
#include "gui/transfer/CImportDlg.h"
#include "gui/transfer/TickTreeWidget.h"
#include "gui/tree/CAddFileDlg.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/ResSchemeHandler.h"

#include <sodium.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QWebEngineLoadingInfo>

using namespace morvia;

namespace {

// Written by the program the XDG fixture sets for text/plain: the path it was given.
QString g_openedRecord;

// Reads the whole file as UTF-8 text. A file that cannot be opened gives an empty string rather
// than an error. The QTRY loops that compare against the opener's record therefore keep waiting
// until the recording script has written it.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Writes the bytes and hands back the same path, so one call both creates a file and names it for
// the next step. Open and write results are not checked: if the write fails, the returned path may
// name no file, or a partial one.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// An answer of the local content server, fetched while the caller waits.
QByteArray httpGet(int port, const QString& path)
{
    // Uses blocking socket calls on the caller's thread, so it also works inside a hook such as a
    // file chooser, where no event loop of the test is running. An empty result means the
    // connection was not made within 10 seconds.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s.waitForConnected(10000))
        return QByteArray();
    // Sends an HTTP/1.0 request with no keep-alive, so the server ends the connection after one
    // answer. The bare Host header is all a request needs here.
    s.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // Collects until the peer closes or 10 seconds pass without data. The result is the raw
    // answer: status line, headers and body together. Callers can then look for bytes anywhere in
    // it, or check the status line.
    while (s.waitForReadyRead(10000))
        answer += s.readAll();
    return answer;
}

using test::evalJs;
using test::waitLoaded;
using test::waitPageSettled;

// A web server of the test's own on 127.0.0.1 that gives every request the same answer.
bool answerEveryRequest(QTcpServer& server, const QByteArray& answer)
{
    // Listens on loopback at a port the system picks; callers read it back through serverPort(). A
    // false return means no port could be had, and no handler has been connected.
    if (!server.listen(QHostAddress::LocalHost))
        return false;
    // Every new connection gets a handler for readyRead that drains the request unread, writes the
    // fixed answer and asks to close. The request is never parsed, so any path or method gets the
    // same bytes. The lambdas use the server and the socket as context objects, so Qt drops the
    // connections when those objects go.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, answer] {
            s->readAll();
            s->write(answer);
            s->disconnectFromHost();
        });
    });
    return true;
}

// Runs a link command as if the given view had asked for it, bypassing the page's navigation and
// its checks on who asked. The text must be one that parseLinkCommand accepts, because its result
// is dereferenced directly.
void runLink(CDosselaView* view, const char* url)
{
    static_cast<CDosselaApp*>(qApp)->mainFrame()->commands()->run(view, *parseLinkCommand(url));
}

} // namespace

// Notices raised while the program started (the update check's among them).
QStringList g_startNotices;

// Each test slot runs between init, which builds and opens a fresh cabinet, and cleanup, which
// closes every tab except the start page. Tests reach their nodes through the ids that init
// stored. Many tests replace a hook such as askYesNo or chooseSaveFile with a lambda, then set it
// back to null, so that later tests get the real dialogs again.
class GuiTest : public QObject
{
    Q_OBJECT

private:
    // The cast is valid because main builds a CDosselaApp before it starts the test object.
    CDosselaApp* app() { return static_cast<CDosselaApp*>(qApp); }
    CMainFrame* frame() { return app()->mainFrame(); }

    // Replaced in every init. The new directory is made first, then assigning it destroys the old
    // one, which deletes the previous test's directory and its cabinet file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder "第一个目录", added directly under the top level, which is parent 0. Every other node
    // that init adds lies beneath it.
    int m_folder = 0;
    // The three documents in the order they were added, all in m_folder. Several tests rely on
    // this order, for example the checkbox indexes in pageScriptCutChecked and the Turn values in
    // dropReordersTurn.
    int m_docs[3] = {};
    // The two sub-folders of m_folder. They are added after the documents, so they get larger ids
    // than all three documents.
    int m_sub[2] = {};

private slots:
    // Runs once, before the first init. It waits until the start page reaches INTRO.html, so that
    // no test starts another renderer while that page is still loading.
    void initTestCase()
    {
        // Let the start page finish before other pages start their renderers.
        CDosselaView* start = frame()->findView(kStartPage);
        QVERIFY(start);
        QVERIFY(waitLoaded(start, QStringLiteral("INTRO.html")));
    }

    // Checks what main recorded while the program started, when the update settings pointed at a
    // port with nothing behind it. The check must be over, must have raised exactly one offline
    // notice, and must have left no question box behind.
    void startUpdateCheckOnAClosedPortGivesOneNotice()
    {
        QVERIFY(frame()->isVisible());
        QVERIFY(!frame()->updateCheckBusy());
        // Counting rather than only looking for the notice means a repeated offline notice also
        // fails.
        QCOMPARE(g_startNotices.count(QString::fromUtf8(kUpdateOfflineNotice)), 1);
        QVERIFY(!frame()->findChild<QMessageBox*>(QStringLiteral("updateQuestion")));
    }

    // Serves a whole signed release from a local server and points the three update settings at
    // it. It then answers both question boxes and follows the package until it reaches the
    // desktop's opener. The old settings are read first and written back at the end.
    void updateBoxesOfferAndHandOverASignedRelease()
    {
        // A release server of the test's own, signed with a key made here.
        QVERIFY(sodium_init() >= 0);
        // libsodium must be set up before keys are made; sodium_init returns a negative value only
        // on failure.
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        // The secret key is held in a std::string because signUpdateFile takes it in that form; it
        // is filled in place by the next call.
        std::string secret(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(secret.data()));
        // The public key is stored in the settings as hex text: two characters per byte plus the
        // terminator that sodium_bin2hex writes. For a 32-byte key that is 64 characters.
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        QTemporaryDir dir;
        // The package begins with the ar archive magic and a member name, then 3000 filler bytes.
        // These exact bytes must later come back from the file the program keeps.
        const QByteArray package = "!<arch>\ndebian-binary " + QByteArray(3000, 'x');
        // The signature is made over this file on disk, but under the release's file name. The
        // .sig route therefore serves a signature that matches only the package bytes.
        const QString unsigned_ = writeFile(dir.filePath(QStringLiteral("to-sign")), package);
        const std::string info = "新版本 99.0.0：更快的导入。";
        test::TestHttpServer server;
        // The listing names the package only through a link. The info text, the signature and the
        // package are then looked up under the file area.
        server.serve("/download/",
                     test::reply("<a href=\"files/update_99.0.0.deb\">update_99.0.0.deb</a>", 200, "text/html"));
        server.serve("/files/update_99.0.0.info", test::reply(info));
        server.serve("/files/update_99.0.0.deb", test::reply(package.toStdString(), 200, "application/octet-stream"));
        server.serve("/files/update_99.0.0.deb.sig",
                     test::reply(signUpdateFile(unsigned_.toStdString(), "update_99.0.0.deb", secret)));
        // The three values are saved here and written back at the end, so later tests see the
        // update settings as main set them.
        QtSettings& settings = app()->settings();
        const std::string oldPage = settings.value("update", "ReleasePage");
        const std::string oldArea = settings.value("update", "FileArea");
        const std::string oldKey = settings.value("update", "PublicKey");
        settings.setValue("update", "ReleasePage", server.url("/download/"));
        settings.setValue("update", "FileArea", server.url("/files/"));
        settings.setValue("update", "PublicKey", hex);
        // Created before the check starts, so its first entry is the first notice the check
        // raises.
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        // Polls for up to 30 seconds for a visible box named "updateQuestion" whose text equals
        // the given one exactly. If several match, the last one found is returned. Null means no
        // such box appeared in time.
        auto box = [&](const QString& text) -> QMessageBox* {
            QMessageBox* found = nullptr;
            const bool shown = QTest::qWaitFor(
                [&] {
                    for (QMessageBox* b : frame()->findChildren<QMessageBox*>(QStringLiteral("updateQuestion")))
                        if (b->isVisible() && b->text() == text)
                            found = b;
                    return found != nullptr;
                },
                30000);
            return shown ? found : nullptr;
        };

        frame()->startUpdateCheck();
        // The release's own text first, as plain text; then, once verified, the final box.
        QMessageBox* offer = box(QString::fromStdString(info));
        QVERIFY(offer);
        // Plain text format means markup in the served info is shown as written and not
        // interpreted.
        QCOMPARE(offer->textFormat(), Qt::PlainText);
        // The window must stay enabled while the offer box is up.
        QVERIFY(frame()->isEnabled());
        offer->button(QMessageBox::Ok)->click();
        // Only after Ok is clicked does the first notice arrive, and it must be the one saying the
        // update is running.
        QTRY_VERIFY_WITH_TIMEOUT(
            !notices.isEmpty() && notices.first().at(0).toString() == QString::fromUtf8(kUpdateRunningNotice), 30000);
        QMessageBox* confirm = box(QString::fromUtf8(kUpdateConfirmText));
        QVERIFY(confirm);
        confirm->button(QMessageBox::Ok)->click();
        // Handed to the desktop's installer, never run by us.
        QFile::remove(g_openedRecord);
        // The last notice ends with the package's file name and starts with "已打开更新程序".
        QTRY_VERIFY_WITH_TIMEOUT(notices.last().at(0).toString().endsWith(QStringLiteral("update_99.0.0.deb")), 30000);
        QVERIFY(notices.last().at(0).toString().startsWith(QStringLiteral("已打开更新程序")));
        QTRY_VERIFY_WITH_TIMEOUT(!frame()->updateCheckBusy(), 30000);
        // The kept path is whatever follows the last full-width colon. For example,
        // "已打开更新程序：/tmp/x/update_99.0.0.deb" gives "/tmp/x/update_99.0.0.deb".
        const QString kept = notices.last().at(0).toString().section(QStringLiteral("："), -1);
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The kept file must hold the served package byte for byte.
        QCOMPARE(file.readAll(), package);
        // The opener must have received the same path that the notice names.
        QTRY_COMPARE_WITH_TIMEOUT(readText(g_openedRecord), kept, 30000);
        // The exact list of requests: the listing, then the info, then the signature before the
        // package. Any extra request, or a different order, fails the comparison.
        QCOMPARE(server.paths(),
                 (std::vector<std::string>{"/download/", "/files/update_99.0.0.info", "/files/update_99.0.0.deb.sig",
                                           "/files/update_99.0.0.deb"}));
        QFile::remove(kept);
        settings.setValue("update", "ReleasePage", oldPage);
        settings.setValue("update", "FileArea", oldArea);
        settings.setValue("update", "PublicKey", oldKey);
    }

    // Creates the cabinet file, fills it through a separate Cabinet object, and only then lets the
    // program open it. The inner block ends that object's life first, so the file is no longer
    // held open by it when the program opens it.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        QVERIFY(createCabinetFile(path.toStdString()));
        {
            Cabinet c;
            // The callback receives the cabinet's messages; here they are ignored.
            QVERIFY(c.open(path.toStdString(), [](const std::string&) {}));
            auto add = [&](const char* title, int parent, NodeType type) {
                return test::addNode(c, title, parent, type);
            };
            // test::addNode returns the new node's id. Each later add uses an earlier id as its
            // parent.
            m_folder = add("第一个目录", 0, NodeType::Folder);
            m_docs[0] = add("资料甲", m_folder, NodeType::Document);
            m_docs[1] = add("资料乙", m_folder, NodeType::Document);
            m_docs[2] = add("资料丙", m_folder, NodeType::Document);
            m_sub[0] = add("子目录一", m_folder, NodeType::Folder);
            m_sub[1] = add("子目录二", m_folder, NodeType::Folder);
        }
        // Opening the cabinet sends the directory tab to the top level. The wait below requires it
        // to reach "/dir/0", and on failure the message shows the address actually reached.
        QVERIFY(app()->openCabinet(path));
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QVERIFY(dir);
        QVERIFY2(waitLoaded(dir, QStringLiteral("/dir/0")), qPrintable(dir->url().toString()));
    }

    // Closes every view except the start page, so each test begins with the same tabs. The short
    // wait lets the work queued by the closes run before the next init.
    void cleanup()
    {
        for (CDosselaView* v : frame()->views())
            if (v->pageCode() != kStartPage)
                v->close();
        QTest::qWait(50);
    }

    // A progress text is a percentage, a space, then a run of bars that grows with it. Step 3 of 4
    // already shows 100%, so steps count from zero.
    void progressText()
    {
        QCOMPARE(CMainFrame::progressText(4, 1), QStringLiteral("50% ") + QString(41, QLatin1Char('|')));
        QCOMPARE(CMainFrame::progressText(4, 3), QStringLiteral("100% ") + QString(81, QLatin1Char('|')));
        // showProgress writes into the progress pane the same text that the static function
        // builds.
        frame()->showProgress(4, 1);
        QCOMPARE(frame()->progressPane()->text(), CMainFrame::progressText(4, 1));
    }

    // Walks every LinkCommandId from zero up to Unknown. This requires Unknown to be the last
    // enumerator and the ids before it to have no gaps. The failure message names the id that has
    // no handler.
    void everyLinkAndTipButtonHasItsCommand()
    {
        // Each command word of a page reaches a handler.
        for (int id = 0; id < static_cast<int>(LinkCommandId::Unknown); ++id)
            QVERIFY2(LinkCommands::handles(static_cast<LinkCommandId>(id)), qPrintable(QString::number(id)));
        QVERIFY(!LinkCommands::handles(LinkCommandId::Unknown));
        // Guide tips point at buttons by position, separators counted.
        const struct
        {
            int index;
            const char* text;
        } buttons[] = {{9, "打开/关闭编辑模式"}, {10, "保存(&S)"}, {17, "目录页面"}};
        auto* bar = frame()->findChild<QToolBar*>(QStringLiteral("MainToolBar"));
        QVERIFY(bar);
        for (const auto& b : buttons)
            QCOMPARE(bar->actions().value(b.index)->text(), QString::fromUtf8(b.text));
    }

    // Clicks a folder link on the top-level listing inside the page itself. The tab must then show
    // that folder, with the title and the tab caption updated and the frame's current folder
    // moved.
    void folderLinkNavigatesTheFolderTab()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const QString href = QStringLiteral("MORVIA:DIR:%1").arg(m_folder);
        // Exactly two anchors on the top-level listing carry the folder's command. The click below
        // goes to the one with class "text".
        QCOMPARE(evalJs(dir, QStringLiteral("document.querySelectorAll('a[href=\"%1\"]').length").arg(href)).toInt(),
                 2);
        // The trailing 1 makes the script's last value a plain number, which is something evalJs
        // can return; the same ending recurs throughout.
        evalJs(dir, QStringLiteral("document.querySelector('a.text[href=\"%1\"]').click(); 1").arg(href));
        QTRY_VERIFY_WITH_TIMEOUT(dir->url().toString().endsWith(QStringLiteral("/dir/%1").arg(m_folder)), 20000);
        QCOMPARE(dir->title(), QStringLiteral("【目录】第一个目录"));
        QCOMPARE(frame()->tabs()->tabText(frame()->tabs()->indexOf(dir)), QStringLiteral("【目录】第一个目录"));
        QCOMPARE(frame()->state().currentFolder(), m_folder);
    }

    // A page outside the program's own server tries two commands, one written in upper case and
    // one in lower case. Each must be refused, one signal each, with the right command id. Nothing
    // may run: the directory tab stays where it was and the document is not deleted.
    void untrustedPageRunsNoCommand()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const QString before = dir->url().toString();
        // Opens an ordinary web tab, which becomes the active view.
        frame()->openWebPage(QStringLiteral("about:blank"), QStringLiteral("web"), kWebPage);
        CDosselaView* web = frame()->activeView();
        QVERIFY(web != dir);
        // The links are made by script: a page address holding a command word
        // would itself be refused.
        web->setHtml(QStringLiteral("<p id=p>untrusted</p>"), QUrl(QStringLiteral("http://example.com/")));
        // Waits until the HTML given to setHtml is in place, before any script adds links to it.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(web, QStringLiteral("!!document.getElementById('p')")).toBool(), 20000);
        evalJs(web, QStringLiteral("var a = document.createElement('a'); a.id = 'l'; a.href = 'MORVIA:DIR:%1';"
                                   "document.body.appendChild(a); var d = document.createElement('a'); d.id = 'd';"
                                   "d.href = 'morvia:del:%2'; document.body.appendChild(d); 1")
                        .arg(m_folder)
                        .arg(m_docs[0]));
        // Both spies are attached to the web view, so only its own decisions are counted.
        QSignalSpy commands(web, &CDosselaView::commandRun);
        QSignalSpy refused(web, &CDosselaView::commandRefused);
        // One at a time: a second click could cancel the first navigation
        // before the view is asked about it.
        evalJs(web, QStringLiteral("document.getElementById('l').click(); 1"));
        // Waits for the first refusal before the second click, for the reason given above.
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 20000);
        evalJs(web, QStringLiteral("document.getElementById('d').click(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 2, 20000);
        // Each refusal carries the id of the command it refused.
        QCOMPARE(refused.at(0).at(0).value<LinkCommandId>(), LinkCommandId::Dir);
        QCOMPARE(refused.at(1).at(0).value<LinkCommandId>(), LinkCommandId::Del);
        QCOMPARE(commands.count(), 0);
        QCOMPARE(dir->url().toString(), before);
        // The document is still in TTree, so the delete command never ran.
        QCOMPARE(
            frame()->cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[0])),
            1);
    }

    // A local server answers every request with 404. The tab must end on the built-in error page
    // rather than showing the server's body.
    void httpErrorShowsTheBuiltInErrorPage()
    {
        // A web server of the test's own that answers 404.
        QTcpServer server;
        // The Content-Length of 9 matches the 9-byte body "not found".
        QVERIFY(answerEveryRequest(server, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n"
                                           "Content-Length: 9\r\n\r\nnot found"));
        // serverPort() is the port that listen picked.
        const QString url = QStringLiteral("http://127.0.0.1:%1/missing").arg(server.serverPort());
        frame()->openWebPage(url, QStringLiteral("web"), kWebPage);
        CDosselaView* web = frame()->activeView();
        QTRY_VERIFY_WITH_TIMEOUT(web->url().toString().endsWith(QStringLiteral("error.html")), 30000);
    }

    // A web page without a <title>, here one another local program serves,
    // is called by its address instead of its placeholder.
    void untitledWebPageShowsItsAddress()
    {
        // Content-Length 17 is the length of "<p id=p>plain</p>": 8 bytes for the opening tag, 5
        // for the word and 4 for the closing tag.
        QTcpServer server;
        QVERIFY(answerEveryRequest(server, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                           "Content-Length: 17\r\n\r\n<p id=p>plain</p>"));
        const QString url = QStringLiteral("http://127.0.0.1:%1/plain").arg(server.serverPort());
        // Opened with a placeholder caption. The page has no title, so the tab caption must change
        // to its address.
        frame()->openWebPage(url, QStringLiteral("正在载入..."), kLinkPage);
        CDosselaView* web = frame()->activeView();
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(web, QStringLiteral("!!document.getElementById('p')")).toBool(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(frame()->tabs()->tabText(frame()->tabs()->indexOf(web)), url, 10000);
        // Closes the tab here; cleanup would close it in any case.
        frame()->closeView(web);
    }

    // The window without the mouse: F6 to the tree, arrows to a document,
    // Enter opens it, Ctrl+W closes it.
    void keyboardWalk()
    {
        // Keys go to whichever widget has focus, so the window is activated first. The press
        // lambda fails when no widget has focus.
        frame()->activateWindow();
        auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* to = QApplication::focusWidget();
            QVERIFY(to);
            QTest::keyClick(to, Qt::Key(key), modifiers);
        };
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        // The walk starts from the directory page.
        dir->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, 10000);
        CTreeDialog* panel = frame()->treePanel();
        QTreeWidget* tree = panel->tree();
        press(Qt::Key_F6);
        // The first F6 must move focus to the tree itself.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(tree), 5000);
        QVERIFY(tree->currentItem());
        // Expands the cabinet item and the folder when they are closed, and otherwise steps down,
        // until "资料甲" is current. The bound of 40 steps ends the walk if the tree is not laid out
        // as expected.
        for (int i = 0; i < 40 && tree->currentItem()->text(0) != QStringLiteral("资料甲"); ++i) {
            QTreeWidgetItem* item = tree->currentItem();
            // The folder is recognised by the id the item carries, not by its text.
            const bool opens = item == panel->cabinetItem() || CTreeDialog::itemValue(item) == m_folder;
            press(opens && !item->isExpanded() ? Qt::Key_Right : Qt::Key_Down);
        }
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("资料甲"));
        // Return opens the current document in a tab that becomes the active view.
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(frame()->findView(m_docs[0]) && frame()->activeView() == frame()->findView(m_docs[0]),
                                 10000);
        // Ctrl+W closes that tab, after which no view is found for the document.
        press(Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!frame()->findView(m_docs[0]), 10000);

        // F6 goes round: the tree, the search pane, the page; Shift+F6 back.
        tree->setFocus();
        press(Qt::Key_F6);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget()->objectName(), QStringLiteral("searchBox"), 5000);
        press(Qt::Key_F6);
        // Focus may land on the view itself or on a widget inside it, such as the web view's focus
        // proxy; both count as the page.
        QTRY_VERIFY_WITH_TIMEOUT(frame()->activeView()->isAncestorOf(QApplication::focusWidget())
                                     || QApplication::focusWidget() == frame()->activeView(),
                                 5000);
        press(Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget()->objectName(), QStringLiteral("searchBox"), 5000);
        // Round again to the tree, which shows its tab again.
        press(Qt::Key_F6);
        press(Qt::Key_F6);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(tree), 5000);
        // Coming back to the tree makes its panel visible again.
        QVERIFY(tree->isVisible());
        // The shortcuts show in the menus.
        for (const char* text : {"关闭标签页", "新建资料", "退出(&X)", "打开(&O)...", "下一个窗格"}) {
            QAction* found = nullptr;
            for (QAction* a : frame()->findChildren<QAction*>())
                if (a->text() == QString::fromUtf8(text))
                    found = a;
            QVERIFY2(found && !found->shortcut().isEmpty(), text);
        }
    }

    // Printing to a PDF file keeps the text as text, and the file small.
    void printToPdfKeepsText()
    {
        std::string body;
        for (int i = 1; i <= 160; ++i)
            body += "<p>line " + std::to_string(i) + " of the printed text</p>";
        frame()->cabinet().writeContent(m_docs[1], body, "");
        frame()->openNodePage(m_docs[1], false);
        CDosselaView* view = frame()->findView(m_docs[1]);
        QVERIFY(view && waitLoaded(view, QStringLiteral("/%1").arg(m_docs[1])));
        const QString pdf = m_dir->filePath(QStringLiteral("printed.pdf"));
        // Replaces the printer dialog. The printer is set to write a PDF file, and returning true
        // goes ahead with printing.
        view->choosePrinter = [&](QPrinter* printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return true;
        };
        QSignalSpy printed(view, &CDosselaView::printed);
        // Printing finishes later; the printed signal carries whether it succeeded.
        view->printPage();
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, 60000);
        QVERIFY(printed.at(0).at(0).toBool());
        // Under 1 MiB: a page printed as pictures would be far larger.
        QVERIFY(QFileInfo(pdf).size() > 0 && QFileInfo(pdf).size() < 1024 * 1024);
        // Needs pdftotext on the path. The "-" argument sends the text to standard output, which
        // is read once the process ends.
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QTRY_VERIFY_WITH_TIMEOUT(text.state() == QProcess::NotRunning, 30000);
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(words.contains(QStringLiteral("line 150 of the printed text")), qPrintable(words.left(300)));
    }

    // The menu is filled when it is about to show, so the signal is emitted by hand without
    // opening the menu. The cabinet that init opened must be the first entry, numbered "&1".
    void recentCabinetsInTheFileMenu()
    {
        auto* recent = frame()->findChild<QMenu*>(QStringLiteral("recentCabinets"));
        QVERIFY(recent);
        emit recent->aboutToShow();
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        QVERIFY(!recent->actions().isEmpty());
        QCOMPARE(recent->actions().first()->text(), QStringLiteral("&1 ") + path);
    }

    // 设置 writes the file `morvia serve` reads, and what it changed applies at once.
    void preferencesApplyAtOnce()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        // The action is found by its menu text; the last match wins.
        QAction* tips = nullptr;
        for (QAction* a : frame()->findChildren<QAction*>())
            if (a->text() == QStringLiteral("开启/关闭人性化提示"))
                tips = a;
        QVERIFY(tips);
        // A 64-character key, the length of a hex public key such as the one made in the update
        // test.
        const QString key(64, QLatin1Char('a'));
        // Stands in for the dialog's own run. It changes four values, accepts, and reports whether
        // the dialog was accepted.
        frame()->runPreferences = [&](PreferencesDialog& d) {
            d.tips()->setChecked(false);
            d.zoom()->setValue(150);
            d.backups()->setChecked(false);
            d.publicKey()->setText(key);
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        frame()->showPreferences();
        // Reads the INI file at the default path directly, as the headless mode would read it,
        // instead of going through the window's settings object.
        IniFileSettings file(IniFileSettings::defaultPath());
        QCOMPARE(file.value("Backup", "Enabled"), std::string("0"));
        QCOMPARE(file.value("update", "PublicKey"), key.toStdString());
        QCOMPARE(file.value("setting", "PageZoom"), std::string("150"));
        QVERIFY(!tips->isChecked());
        // A zoom of 150 gives a factor of 1.5 on the directory page that is already open.
        QCOMPARE(dir->zoomFactor(), 1.5);

        // The second run first checks that the dialog opens with the values just written. It then
        // sets back tips on, zoom 100, backups on and an empty key, so later tests start from
        // those values.
        bool readBack = true;
        frame()->runPreferences = [&](PreferencesDialog& d) {
            readBack = !d.tips()->isChecked() && d.zoom()->value() == 150; // as written
            d.tips()->setChecked(true);
            d.zoom()->setValue(100);
            d.backups()->setChecked(true);
            d.publicKey()->clear();
            d.accept();
            return true;
        };
        frame()->showPreferences();
        // A null hook lets any later showPreferences show the real dialog again.
        frame()->runPreferences = nullptr;
        QVERIFY(readBack);
        QVERIFY(tips->isChecked());
        QCOMPARE(dir->zoomFactor(), 1.0);
    }

    // A body laid out with absolutely placed boxes still shows whole in its box.
    void absolutelyPlacedBodyShowsWhole()
    {
        // An absolutely placed box adds nothing to normal flow. The page must still make the box
        // around the content at least as tall as the box's 300 pixels.
        frame()->cabinet().writeContent(
            m_docs[2], "<div id=\"abs\" style=\"position:absolute;left:0;top:0;width:200px;height:300px\">x</div>", "");
        frame()->openNodePage(m_docs[2], false);
        CDosselaView* view = frame()->findView(m_docs[2]);
        QVERIFY(view && waitLoaded(view, QStringLiteral("/%1").arg(m_docs[2])));
        // Polls until the page is complete and the parent of the TContent element is at least 300
        // pixels high.
        QTRY_VERIFY_WITH_TIMEOUT(
            evalJs(view, QStringLiteral("document.readyState=='complete'&&"
                                        "document.getElementById('TContent').parentNode.clientHeight>=300"))
                .toBool(),
            20000);
    }

    // A short question is still as wide as its caption ("Morvia — Morvia 3.0 Beta").
    void dialogsFitTheirCaption()
    {
        // A two-character question under a short title; its box must still be as wide as
        // captionWidth.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Morvia"), QStringLiteral("是否？"),
                        QMessageBox::Yes | QMessageBox::No, frame());
        box.show();
        QTRY_VERIFY_WITH_TIMEOUT(box.isVisible(), 5000);
        // On failure, the message shows both widths.
        QVERIFY2(box.width() >= CDosselaApp::captionWidth(&box),
                 qPrintable(QStringLiteral("%1 < %2").arg(box.width()).arg(CDosselaApp::captionWidth(&box))));
        box.close();
    }

    // The window starts maximised, under a window manager too.
    void windowStartsMaximised()
    {
        // Allows two pixels of slack against the available area, and waits up to 10 seconds for a
        // window manager to apply the maximised state.
        const QRect area = frame()->screen()->availableGeometry();
        QTRY_VERIFY_WITH_TIMEOUT(frame()->isMaximized() && frame()->frameGeometry().width() >= area.width() - 2
                                     && frame()->frameGeometry().height() >= area.height() - 2,
                                 10000);
    }

    void specialPageOpensOnce()
    {
        // Opening the same special page twice must reuse its tab; the count below finds exactly
        // one.
        frame()->openSpecialPage(kStartPage);
        frame()->openSpecialPage(kStartPage);
        int count = 0;
        for (CDosselaView* v : frame()->views())
            count += v->pageCode() == kStartPage;
        QCOMPARE(count, 1);
        // pageCode returns int, hence the cast of the page constant.
        QCOMPARE(frame()->activeView()->pageCode(), static_cast<int>(kStartPage));
    }

    // Runs the listing page's own script functions. Checkboxes 0 and 2 belong to the first and
    // third documents, so the cut list must read "id0|id2|", each id followed by a bar. For
    // example, ids 5 and 7 give "5|7|".
    void pageScriptCutChecked()
    {
        frame()->openFolderPage(m_folder, QStringLiteral("第一个目录"), true);
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_folder)));
        // Cleared first, so the result holds only this selection.
        frame()->state().setCutList(std::string());
        evalJs(dir, QStringLiteral("UnCheckAll(); var b = document.querySelectorAll('input[type=checkbox]');"
                                   "b[0].checked = true; b[2].checked = true; CutChecked(); b.length"));
        const std::string expected = std::to_string(m_docs[0]) + "|" + std::to_string(m_docs[2]) + "|";
        QTRY_COMPARE_WITH_TIMEOUT(frame()->state().cutList(), expected, 20000);

        // With nothing ticked, the page writes its warning into its Loading element.
        evalJs(dir, QStringLiteral("UnCheckAll(); CutChecked(); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(dir, QStringLiteral("document.getElementById('Loading').innerText")).toString(),
            QStringLiteral("请至少选择一个资料！"), 20000);
    }

    // Sub-folders come before documents. The two sub-folders appear in the reverse of the order
    // they were added, and the documents in the order they were added. The label is read from
    // LabelRole data rather than from the shown text.
    void treeShowsFoldersFirst()
    {
        CTreeDialog* tree = frame()->treePanel();
        QTreeWidgetItem* folder = tree->findItem(m_folder);
        QVERIFY(folder);
        QCOMPARE(folder->parent(), tree->cabinetItem());
        // Documents become items when their folder opens.
        folder->setExpanded(true);
        QStringList order;
        for (int i = 0; i < folder->childCount(); ++i)
            order << folder->child(i)->data(0, CTreeDialog::LabelRole).toString();
        QCOMPARE(order, (QStringList{QStringLiteral("子目录二"), QStringLiteral("子目录一"), QStringLiteral("资料甲"),
                                     QStringLiteral("资料乙"), QStringLiteral("资料丙")}));
        // The folder and its first document, the child at index 2 after the two sub-folders, must
        // get different image indexes.
        QCOMPARE(CTreeDialog::itemImage(folder), 2);
        QCOMPARE(CTreeDialog::itemImage(folder->child(2)), 4);
    }

    // Accepting the properties dialog without a change must return false, write no row and emit no
    // folderChanged. Changing the template must write the chosen index and reload the folder page
    // exactly once.
    void propertiesWithoutChangeWriteNothing()
    {
        CTreeDialog* tree = frame()->treePanel();
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        tree->runDialog = [](CAddFileDlg& dialog) {
            dialog.accept(); // OK without touching a field
            return true;
        };
        QSignalSpy reloads(dir, &QWebEngineView::loadStarted);
        QSignalSpy folderChanges(tree, &CTreeDialog::folderChanged);
        // total_changes() counts the rows changed on the connection so far. An equal count after
        // the call shows that nothing was written.
        const int changesBefore = frame()->cabinet().db().runScalar("select total_changes()");
        QVERIFY(!tree->nodeProperties(m_docs[1]));
        QCOMPARE(frame()->cabinet().db().runScalar("select total_changes()"), changesBefore);
        // The reload is asked for through this signal, and merged with the next one.
        QCOMPARE(folderChanges.count(), 0);

        tree->runDialog = [](CAddFileDlg& dialog) {
            // Template index 2 in the box is stored as Template 2 on the document's row.
            dialog.templateBox()->setCurrentIndex(2);
            dialog.accept();
            return true;
        };
        QVERIFY(tree->nodeProperties(m_docs[1]));
        QCOMPARE(
            frame()->cabinet().db().runScalar("select Template from TTree where NodeId=" + std::to_string(m_docs[1])),
            2);
        tree->runDialog = nullptr;
        // The change reloads the folder page once; a reload asked for by the
        // cancelled dialog would have come before it.
        QTRY_VERIFY_WITH_TIMEOUT(!reloads.isEmpty(), 20000);
        // The reload must complete before the count is taken, so a second reload arriving late
        // would be caught.
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/")));
        QCOMPARE(reloads.count(), 1);
    }

    // Drops third after first: the first keeps Turn 1, the third gets 2 and the second 4. Dropping
    // onto a document and onto any fixed item other than the cabinet item is refused. Dropping
    // into the cabinet item sets ParentId to 0. Dropping onto its own parent's first place gives a
    // document the least Turn among its kind.
    void dropReordersTurn()
    {
        CTreeDialog* tree = frame()->treePanel();
        QTreeWidgetItem* folder = tree->findItem(m_folder);
        QTreeWidgetItem* first = tree->findItem(m_docs[0]);
        QTreeWidgetItem* third = tree->findItem(m_docs[2]);
        // Drop the third document after the first.
        QVERIFY(tree->onDrop(third, folder, first, CTreeDialog::DropMarker::None));
        Cabinet& c = frame()->cabinet();
        auto turn = [&](int id) {
            return c.db().runScalar("select Turn from TTree where NodeId=" + std::to_string(id));
        };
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
        // Documents are the rows with Type=4. After the drop, Turn 1 is their least value and no
        // other document in the folder shares it.
        QVERIFY(c.db().runScalar("select min(Turn) from TTree where Type=4 and ParentId=" + std::to_string(m_folder))
                == 1);
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=4 and Turn=1 and ParentId="
                                  + std::to_string(m_folder)),
                 1);
        // Onto a fixed item other than the cabinet item: refused.
        QVERIFY(!tree->onDrop(second, tree->tree()->topLevelItem(1), nullptr, CTreeDialog::DropMarker::LastChild));
    }

    // Creates a folder through the page's command, with the dialog's title filled in by the hook.
    // The tab, its caption, the current folder and the tree's current item must all follow the new
    // folder, and all must follow back to the parent folder after going back.
    void newFolderPageIsShownAndFollowsBackAndForward()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_folder, QStringLiteral("第一个目录"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_folder)));
        CTreeDialog* tree = frame()->treePanel();
        tree->runDialog = [](CAddFileDlg& dialog) {
            dialog.titleEdit()->setText(QStringLiteral("新目录"));
            dialog.accept();
            return true;
        };
        // The folder page's 新建 → 新建目录.
        runLink(dir, qPrintable(QStringLiteral("morvia:adddir:%1").arg(m_folder)));
        tree->runDialog = nullptr;
        // Takes the highest NodeId as the new folder's id; this requires new nodes to get the
        // largest id so far.
        const int created = frame()->cabinet().db().runScalar("select max(NodeId) from TTree");
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(created)));
        // The refresh that the new folder asks for is queued before the
        // page loads; once the page has settled it has had its turn.
        QVERIFY(waitPageSettled(dir));
        QVERIFY2(dir->url().toString().endsWith(QStringLiteral("/dir/%1").arg(created)),
                 qPrintable(dir->url().toString()));
        QCOMPARE(dir->title(), QStringLiteral("【目录】新目录"));
        QCOMPARE(frame()->state().currentFolder(), created);
        // The tree's current item must follow the page that is shown.
        QCOMPARE(CTreeDialog::itemValue(tree->tree()->currentItem()), created);

        // Back: caption, tree and current folder follow the page shown.
        dir->back();
        QTRY_VERIFY_WITH_TIMEOUT(dir->url().toString().endsWith(QStringLiteral("/dir/%1").arg(m_folder)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(dir->title(), QStringLiteral("【目录】第一个目录"), 20000);
        QCOMPARE(frame()->state().currentFolder(), m_folder);
        QCOMPARE(CTreeDialog::itemValue(tree->tree()->currentItem()), m_folder);
    }

    // Delete in the tree asks first, naming the document. A false answer keeps the row. A folder
    // is named as a folder, and emptying one states how many documents will go. Only once the
    // answer is yes is the document deleted.
    void deleteKeyInTheTreeAsks()
    {
        CTreeDialog* tree = frame()->treePanel();
        QTreeWidgetItem* item = tree->findItem(m_docs[1]);
        tree->tree()->setCurrentItem(item);
        QStringList questions;
        tree->askYesNo = [&](const QString& q) {
            questions << q;
            return false;
        };
        QTest::keyClick(tree->tree(), Qt::Key_Delete);
        QCOMPARE(questions, QStringList{QStringLiteral("确认删除资料“资料乙”吗？")});
        QCOMPARE(
            frame()->cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[1])),
            1);
        // A folder is named as one; emptying it says how many documents go.
        tree->tree()->setCurrentItem(tree->findItem(m_folder));
        QTest::keyClick(tree->tree(), Qt::Key_Delete);
        QCOMPARE(questions.last(), QStringLiteral("确认删除目录“第一个目录”吗？"));
        // clearFolder returns false when the question is answered no.
        QVERIFY(!tree->clearFolder(m_folder));
        // The count is 3: the three documents. The two sub-folders are not counted.
        QCOMPARE(questions.last(), QStringLiteral("确认清空目录“第一个目录”吗？其中的 3 篇资料将被删除。"));
        tree->tree()->setCurrentItem(item);
        tree->askYesNo = [](const QString&) { return true; };
        QTest::keyClick(tree->tree(), Qt::Key_Delete);
        QCOMPARE(
            frame()->cabinet().db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[1])),
            0);
        tree->askYesNo = nullptr;
    }

    // The only question is asked before any work starts. Answering no ends the compaction there.
    void compactionAsksBeforeItStarts()
    {
        CabinetSession* session = frame()->cabinetSession();
        QStringList questions;
        session->askYesNo = [&](const QString& q) {
            questions << q;
            return false;
        };
        // Answered 否: it ends there (going on would show "整理完毕！" and wait).
        session->compact();
        session->askYesNo = nullptr;
        QCOMPARE(questions, QStringList{QStringLiteral(
                                "整理数据库会重写整个资料柜文件，资料多时需要几分钟，期间不能编辑。现在开始整理吗？")});
    }

    // Qt's own button texts must come out translated, so the program must have loaded those
    // translations.
    void qtTextsAreChinese()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Morvia"), QStringLiteral("确认删除吗？"),
                        QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("是")),
                 qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("否")));
    }

    // The HOME and UPDATE commands raise one notice each, naming the part involved, and the tab
    // count stays the same.
    void missingPartsAndUnsetAddressesSayWhy()
    {
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const int tabs = frame()->tabs()->count();
        runLink(dir, "MORVIA:HOME");
        runLink(dir, "MORVIA:UPDATE");
        QCOMPARE(notices.count(), 2);
        QVERIFY(notices.at(0).at(0).toString().contains(QStringLiteral("官方网站")));
        QVERIFY(notices.at(1).at(0).toString().contains(QStringLiteral("软件更新")));
        QCOMPARE(frame()->tabs()->count(), tabs); // no error page opened
    }

    // The caption starts with the cabinet's file name. Opening the cabinet again must clear a
    // notice left in the info pane.
    void captionAndStatusBelongToTheOpenCabinet()
    {
        QVERIFY2(frame()->windowTitle().startsWith(QStringLiteral("test.fly")), qPrintable(frame()->windowTitle()));
        frame()->notice(QStringLiteral("旧的消息"));
        QVERIFY(app()->openCabinet(m_dir->filePath(QStringLiteral("test.fly"))));
        QVERIFY(!frame()->infoPane()->text().contains(QStringLiteral("旧的消息")));
    }

    // Five history entries alternate between two paths. The start page must list each path once,
    // so exactly two links.
    void recentCabinetsListedOnce()
    {
        const QString a = m_dir->filePath(QStringLiteral("a.fly"));
        const QString b = m_dir->filePath(QStringLiteral("b.fly"));
        QtSettings& settings = app()->settings();
        settings.setValue("History", "1", a.toStdString());
        settings.setValue("History", "2", b.toStdString());
        settings.setValue("History", "3", a.toStdString());
        settings.setValue("History", "4", b.toStdString());
        settings.setValue("History", "5", a.toStdString());
        frame()->openSpecialPage(kStartPage);
        CDosselaView* start = frame()->findView(kStartPage);
        // The page asks for the list itself when it loads.
        start->reload();
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(start, QStringLiteral("document.querySelectorAll('#history a').length")).toInt(), 2, 20000);
    }

    // Every listed size must be present in the window icon and must match the resource drawing of
    // that size within the conversion tolerance. The application icon must offer the same sizes.
    void windowIconIsTheInstalledProgramIcon()
    {
        // The drawings the desktop menu shows, every size of them, not one bitmap scaled.
        const QIcon icon = frame()->windowIcon();
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
            const QImage drawn(QStringLiteral(":/icons/%1x%1/apps/morvia.png").arg(size));
            QVERIFY(!drawn.isNull());
            // The icon hands out pixmaps: the drawing goes through the same
            // conversion, and rounding may still differ by a level.
            const QString difference = test::imageDifference(
                icon.pixmap(size).toImage(), QPixmap::fromImage(drawn).toImage(), test::kConversionTolerance);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1 pixels: %2").arg(size).arg(difference)));
        }
        // The application's icon and the window's icon offer the same sizes.
        QCOMPARE(qApp->windowIcon().availableSizes(), icon.availableSizes());
    }

    // The window and the headless mode share one INI file, under the XDG_CONFIG_HOME that main
    // set. A change made through either one must be seen by the other. The test ends by writing
    // the cabinet's own path back into History/1.
    void settingsAreSharedWithTheHeadlessModes()
    {
        QtSettings& window = app()->settings();
        QCOMPARE(window.qsettings().fileName(), QString::fromStdString(IniFileSettings::defaultPath()));
        QVERIFY(window.qsettings().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')));
        // What the window records, `morvia serve` finds ...
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        QVERIFY(app()->openCabinet(path));
        // Opening a cabinet records it as History/1, where a fresh IniFileSettings finds it.
        QCOMPARE(QString::fromStdString(IniFileSettings(IniFileSettings::defaultPath()).value("History", "1")), path);
        // ... and the other way round.
        const std::string headless = "/tmp/资料 柜,一.fly";
        IniFileSettings(IniFileSettings::defaultPath()).setValue("History", "1", headless);
        // sync() makes the window's settings object read the file written behind its back.
        window.qsettings().sync();
        QCOMPARE(window.value("History", "1"), headless);
        window.setValue("History", "1", path.toStdString());
    }

    // Sets, refuses and clears a password on the folder the page shows, not on the frame's current
    // folder. An empty password removes protection only once the folder is unlocked. The top
    // level, folder 0, reports failure.
    void passwordGoesToTheFolderShownAndNeedsItUnlocked()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_folder, QStringLiteral("第一个目录"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_folder)));
        // Any request for /dir/N moves the current folder; the command still
        // acts on the folder its page shows.
        frame()->state().setCurrentFolder(m_sub[0]);
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        runLink(dir, "morvia:password:a%41");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("设置密码成功！"));
        Cabinet& c = frame()->cabinet();
        QVERIFY(nodeIsProtected(c, m_folder));
        QVERIFY(!nodeIsProtected(c, m_sub[0]));
        // The password arrives as the link carried it. A second decoding would have stored a
        // different string, which would then fail this check.
        QVERIFY(checkPassword(c, m_folder, "a%41")); // decoded once, not twice

        // Locked now: an empty password from the lock page must not lift it.
        frame()->state().clearUnlocked();
        runLink(dir, "morvia:password:");
        QVERIFY(notices.last().at(0).toString() != QStringLiteral("设置密码成功！"));
        QVERIFY(nodeIsProtected(c, m_folder));
        // Unlocked by its password, it can be changed.
        frame()->state().unlock(m_folder);
        runLink(dir, "morvia:password:");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("设置密码成功！"));
        QVERIFY(!nodeIsProtected(c, m_folder));
        // The top level has no row: a failure, not a success.
        frame()->openFolderPage(0, QStringLiteral("资料柜"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/0")));
        runLink(dir, "morvia:password:x");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("设置密码失败！"));
    }

    // The 加密 box asks for the password twice; Enter accepts, a mismatch says so.
    void newPasswordIsTypedTwice()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_sub[0], QStringLiteral("子目录一"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_sub[0])));
        Cabinet& c = frame()->cabinet();
        evalJs(dir, QStringLiteral("SetPassword(); 1"));
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(dir, QStringLiteral("!!document.getElementById('NewPassword2')")).toBool(),
                                 10000);
        dir->setFocus();
        // Keys go to the focus proxy, the widget that takes a web view's input, when there is one.
        QWidget* keys = dir->focusProxy() ? dir->focusProxy() : dir;
        auto typeAndEnter = [&](const QString& first, const QString& again) {
            // Both values are put into the script between single quotes, which is enough for the
            // plain values used here.
            evalJs(dir, QStringLiteral("document.getElementById('NewPassword').value=%1;"
                                       "var a=document.getElementById('NewPassword2');a.value=%2;a.focus();1")
                            .arg(QStringLiteral("'") + first + QStringLiteral("'"),
                                 QStringLiteral("'") + again + QStringLiteral("'")));
            QTest::keyClick(keys, Qt::Key_Return);
        };
        typeAndEnter(QStringLiteral("abc"), QStringLiteral("abd"));
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(dir, QStringLiteral("document.getElementById('PasswordMismatch').textContent")).toString(),
            QStringLiteral("两次输入的密码不一致，请重新输入。"), 10000);
        QVERIFY(!nodeIsProtected(c, m_sub[0]));
        typeAndEnter(QStringLiteral("abc"), QStringLiteral("abc"));
        QTRY_VERIFY_WITH_TIMEOUT(nodeIsProtected(c, m_sub[0]), 10000);
        QVERIFY(checkPassword(c, m_sub[0], "abc"));
    }

    // Each password containing a bar, a hash, non-ASCII text, a trailing blank or a percent sign
    // is set, then checked. It must be stored as an argon2id hash that no page shows, a wrong
    // password must be refused, and the right one, after junk following the id, must unlock.
    void passwordsSetAndUnlockedAsTyped()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_sub[1], QStringLiteral("子目录二"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_sub[1])));
        Cabinet& c = frame()->cabinet();
        const int node = m_sub[1];
        const std::string id = std::to_string(node);
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        QStringList warnings;
        // Collects the warnings instead of showing them.
        frame()->commands()->warn = [&](const QString& m) { warnings << m; };
        // Fetches the listing's raw answer from the program's own server and looks for the text
        // anywhere in it.
        auto pageHolds = [&](const std::string& text) {
            return httpGet(frame()->port(), QStringLiteral("/dir/%1").arg(node))
                .contains(QByteArray::fromStdString(text));
        };
        // As the link brings them, after the address was decoded once.
        for (const std::string password : {"x|y", "#", "密码", "two words ", "a%41"}) {
            // Unlocked first, because the folder is already protected from the previous round and
            // the password command needs it unlocked.
            frame()->state().unlock(node);
            runLink(dir, ("morvia:password:" + password).c_str());
            QCOMPARE(notices.last().at(0).toString(), QStringLiteral("设置密码成功！"));
            frame()->state().clearUnlocked();
            const QString stored =
                QString::fromStdString(c.db().runQuery("select Password from TContent where NodeId=" + id).stringOr(0));
            QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
            // "#" and "密码" stand in any page anyway; the others are looked for.
            QVERIFY(!pageHolds(stored.toStdString()));
            if (password != "#" && password != "密码")
                QVERIFY2(!pageHolds(password), password.c_str());

            // The correct password with an x added: it must warn and leave the folder locked.
            runLink(dir, ("morvia:unlock:" + id + "|" + password + "x").c_str());
            // value() gives an empty string when no warning was raised, so a missing warning fails
            // the comparison.
            QCOMPARE(warnings.value(warnings.size() - 1), QStringLiteral("对不起，您输入的密码错误！"));
            QVERIFY(!frame()->state().isUnlocked(node));
            warnings.clear();
            // Leading digits are the node; the rest after the first bar is the password.
            runLink(dir, ("morvia:unlock:" + id + "abc|" + password).c_str());
            QVERIFY2(warnings.isEmpty(), password.c_str());
            QVERIFY(frame()->state().isUnlocked(node));
        }
        // A password stored in clear text (older cabinets) still unlocks, and is stored hashed after.
        c.db().runStatement("update TContent set Password='old one' where NodeId=" + id);
        frame()->state().clearUnlocked();
        runLink(dir, ("morvia:unlock:" + id + "|old one").c_str());
        QVERIFY(frame()->state().isUnlocked(node));
        QVERIFY(c.db().runQuery("select Password from TContent where NodeId=" + id).stringOr(0).rfind("$argon2id$", 0)
                == 0);
        // An empty password on the unlocked folder removes its protection.
        runLink(dir, "morvia:password:");
        QVERIFY(!nodeIsProtected(c, node));
        frame()->commands()->warn = nullptr;
    }

    // The page shows the second sub-folder while the frame's current folder is the first. The cut
    // list holds a document, a folder and a non-number. Only the document moves, into the folder
    // the page shows. The sub-folder stays under m_folder and "x" is skipped.
    void pasteMovesDocumentsIntoTheFolderShown()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_sub[1], QStringLiteral("子目录二"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_sub[1])));
        frame()->state().setCurrentFolder(m_sub[0]);
        const std::string list = std::to_string(m_docs[0]) + "|" + std::to_string(m_sub[0]) + "|x|";
        runLink(dir, qPrintable(QStringLiteral("morvia:dir_cut:") + QString::fromStdString(list)));
        runLink(dir, "morvia:dir_paste");
        Cabinet& c = frame()->cabinet();
        QCOMPARE(c.db().runScalar("select ParentId from TTree where NodeId=" + std::to_string(m_docs[0])), m_sub[1]);
        QCOMPARE(c.db().runScalar("select ParentId from TTree where NodeId=" + std::to_string(m_sub[0])), m_folder);
        // The tree item must have moved along with the row.
        QCOMPARE(frame()->treePanel()->findItem(m_docs[0])->parent(), frame()->treePanel()->findItem(m_sub[1]));
    }

    // Covers four cases of paste: nothing cut, a list with no usable id, three documents one of
    // which is already in place, and a paste after going back.
    void pasteVariants()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        Cabinet& c = frame()->cabinet();
        CTreeDialog* tree = frame()->treePanel();
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        auto parentOf = [&](int id) {
            return c.db().runScalar("select ParentId from TTree where NodeId=" + std::to_string(id));
        };
        auto cut = [&](const std::string& list) { runLink(dir, ("morvia:dir_cut:" + list).c_str()); };
        auto show = [&](int folder) {
            frame()->openFolderPage(folder, QString(), true);
            QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(folder)));
        };

        // Nothing cut.
        show(m_sub[1]);
        frame()->state().setCutList(std::string());
        runLink(dir, "morvia:dir_paste");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("您要先剪切至少一个资料才能够粘贴！"));

        // No usable id: nothing moves, the list is used up.
        cut("0|x|");
        runLink(dir, "morvia:dir_paste");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("移动资料成功！"));
        QCOMPARE(frame()->state().cutList(), std::string());
        for (int id : m_docs)
            QCOMPARE(parentOf(id), m_folder);

        // Three cut, one of them already there: all three end in the folder, each item under it.
        c.db().runStatement("update TTree set ParentId=" + std::to_string(m_sub[1])
                            + " where NodeId=" + std::to_string(m_docs[1]));
        // The row was moved directly in SQL, so the tree item is moved by hand to match it.
        tree->moveNodeItem(m_docs[1], m_sub[1]);
        cut(std::to_string(m_docs[0]) + "|" + std::to_string(m_docs[1]) + "|" + std::to_string(m_docs[2]) + "|");
        runLink(dir, "morvia:dir_paste");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("移动资料成功！"));
        for (int id : m_docs) {
            QCOMPARE(parentOf(id), m_sub[1]);
            QCOMPARE(tree->findItem(id)->parent(), tree->findItem(m_sub[1]));
        }

        // After "back" the paste goes to the folder the tab shows again, not the last one asked for.
        show(m_sub[0]);
        show(m_sub[1]);
        dir->back();
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_sub[0])));
        // shownFolder follows the page that back returned to. The paste below must go there and
        // not to the folder last asked for.
        QTRY_COMPARE_WITH_TIMEOUT(dir->shownFolder(), m_sub[0], 10000);
        cut(std::to_string(m_docs[2]) + "|");
        runLink(dir, "morvia:dir_paste");
        QCOMPARE(parentOf(m_docs[2]), m_sub[0]);
        QCOMPARE(tree->findItem(m_docs[2])->parent(), tree->findItem(m_sub[0]));
    }

    // Opens files through the desktop's program for their type. A path with blanks, written as
    // %20, must reach the recording opener unescaped and raise no notice. A missing file, or one
    // of a type no program opens, gives the failure notice that names the path.
    void fileLinksOpenWithTheDesktopsProgram()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        QTemporaryDir files;
        QVERIFY(QDir(files.path()).mkpath(QStringLiteral("a folder")));
        const QString text = writeFile(files.filePath(QStringLiteral("a folder/read me.txt")), "text");
        // A blank written "%20", as document links carry it; the program set for text/plain gets the path.
        QFile::remove(g_openedRecord);
        runLink(dir, qPrintable(QStringLiteral("MORVIA:FILE:")
                                + QString(text).replace(QLatin1Char(' '), QStringLiteral("%20"))));
        QTRY_COMPARE_WITH_TIMEOUT(readText(g_openedRecord), text, 30000);
        QCOMPARE(notices.count(), 0);
        // Missing, or of a type no program opens: the notice names the path (the folder is tried next).
        const QString unknown =
            writeFile(files.filePath(QStringLiteral("a folder/data.morviaunknown")), QByteArray("\x00\x01\x02", 3));
        // Both cases use the lower-case command word; the first link above used the upper-case
        // one.
        for (const QString& path : {files.filePath(QStringLiteral("a folder/gone.txt")), unknown}) {
            runLink(dir, qPrintable(QStringLiteral("morvia:file:") + path));
            QCOMPARE(notices.last().at(0).toString(),
                     QStringLiteral("打开文件：") + path + QStringLiteral("失败！尝试打开该文件所在目录！"));
        }
    }

    // A long notice must keep the status bar and the balloon inside the available screen area. The
    // balloon's pointer must aim at the info pane: its x within the pane and its y within 2 pixels
    // of the pane's top or bottom edge.
    void windowAndNoticesFitTheScreen()
    {
        frame()->notice(
            QStringLiteral("一条很长的消息，用来检查气球提示是否完整地显示在屏幕之内，并且指向状态栏的信息窗格。"));
        const QRect screen = frame()->screen()->availableGeometry();
        const QRect status(frame()->statusBar()->mapToGlobal(QPoint(0, 0)), frame()->statusBar()->size());
        QVERIFY2(screen.contains(status), qPrintable(QStringLiteral("status bar %1,%2 %3x%4 outside the screen")
                                                         .arg(status.x())
                                                         .arg(status.y())
                                                         .arg(status.width())
                                                         .arg(status.height())));
        // The balloon shows the notice raised above.
        NoticeBalloon* balloon = frame()->balloon();
        QTRY_VERIFY_WITH_TIMEOUT(balloon->isVisible(), 5000);
        QVERIFY(screen.contains(balloon->frameGeometry()));
        const QRect pane(frame()->infoPane()->mapToGlobal(QPoint(0, 0)), frame()->infoPane()->size());
        const QPoint tip = balloon->pointerTip();
        QVERIFY(tip.x() >= pane.left() && tip.x() <= pane.right());
        QVERIFY(qAbs(tip.y() - pane.top()) <= 2 || qAbs(tip.y() - pane.bottom()) <= 2);
    }

    // A real mouse click on a document item in the tree opens it. Keyboard focus must stay in the
    // tree after the page has loaded and settled.
    void clickInTheTreeKeepsTheKeyboard()
    {
        CTreeDialog* tree = frame()->treePanel();
        frame()->activateWindow();
        QTreeWidgetItem* item = tree->findItem(m_docs[2]);
        item->parent()->setExpanded(true);
        tree->tree()->scrollToItem(item);
        // A click during the expansion's animation lands on nothing: the
        // item is clicked once it stands where it is drawn.
        const bool animated = tree->tree()->isAnimated();
        // Animation is turned off for the click and set back just after, so the item's drawn place
        // is where it really stands.
        tree->tree()->setAnimated(false);
        // Waits until the item lies wholly inside the viewport, so the click at its centre hits
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(tree->tree()->viewport()->rect().contains(tree->tree()->visualItemRect(item)), 10000);
        QTest::mouseClick(tree->tree()->viewport(), Qt::LeftButton, {}, tree->tree()->visualItemRect(item).center());
        tree->tree()->setAnimated(animated);
        QTRY_VERIFY2_WITH_TIMEOUT(frame()->findView(m_docs[2]), "a click on the document did not open it", 20000);
        CDosselaView* doc = frame()->findView(m_docs[2]);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[2])));
        QVERIFY(waitPageSettled(doc));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree->tree()));
    }

    // A trusted page that navigates to a delete command by itself, with no recent user action, is
    // blocked with a notice. A real mouse click on the same link deletes the document after the
    // question, which here is always answered yes.
    void pageCannotDeleteByItselfButAClickDoes()
    {
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openFolderPage(m_folder, QStringLiteral("第一个目录"), true);
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/%1").arg(m_folder)));
        LinkCommands* commands = frame()->commands();
        commands->askYesNo = [](const QString&) { return true; };
        Cabinet& c = frame()->cabinet();
        auto exists = [&](int id) {
            return c.db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(id)) == 1;
        };
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);

        // A trusted page navigating by itself, with nobody at the controls:
        // once the last person's action has aged out of the view's window.
        QTRY_VERIFY_WITH_TIMEOUT(!dir->recentUserAction(), 10000);
        // The 10 ms timer makes the navigation happen on its own, after evalJs has returned.
        evalJs(dir, QStringLiteral("setTimeout(function(){ location.href = 'morvia:del:%1'; }, 10); 1").arg(m_docs[0]));
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 10000);
        QVERIFY(notices.last().at(0).toString().contains(QStringLiteral("已被阻止")));
        QVERIFY(exists(m_docs[0]));

        // A person clicking a delete link.
        evalJs(dir,
               QStringLiteral("var a = document.createElement('a'); a.href = 'morvia:del:%1'; a.textContent = 'x';"
                              "a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;display:block;"
                              "z-index:99999;background:red'; document.body.appendChild(a); 1")
                   .arg(m_docs[0]));
        // Clicks go to the focus proxy, the widget that takes the page's input. The link was
        // placed fixed in the corner, so the point at 50,50 lies on it.
        QWidget* input = dir->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_VERIFY_WITH_TIMEOUT(!exists(m_docs[0]), 10000);
        commands->askYesNo = nullptr;
    }

    // Hostile values go into every field a page shows: titles, author, keywords, times, content,
    // attachment names and attachment columns. Then the cabinet is opened afresh and six kinds of
    // page are visited. None may change its title, run or try any command, keep a refresh tag,
    // raise a blocked notice or lose a node.
    void hostileCabinetPagesRunNothing()
    {
        // Values that would run a command or rename the page, one in every field a page shows.
        const std::string folder = std::to_string(m_folder);
        const std::string doc1 = std::to_string(m_docs[1]);
        const std::string toFolder = "location='MORVIA:DIR:" + folder + "'";
        {
            Cabinet& c = frame()->cabinet();
            const std::string docs = "(" + std::to_string(m_docs[0]) + "," + std::to_string(m_docs[2]) + ")";
            // The value is bound as a parameter, so the hostile text reaches the row unchanged.
            auto tree = [&](const char* column, const std::string& value, const std::string& where) {
                c.db().runStatement(std::string("update TTree set ") + column + "=? where NodeId in " + where,
                                    {SqlValue::text(value)});
            };
            // The title is written as 'PW'+'NED', so the word PWNED can appear only if the script
            // actually runs.
            tree("Title", "MORVIAMARK <img src=x onerror=\"document.title='PW'+'NED'\">", docs);
            tree("Author", "<a href=\"morvia:delall:" + folder + "\" title='", docs);
            tree("Keyword", "MORVIAMARK <svg onload=\"" + toFolder + "\"><circle r=1 /></svg>", docs);
            tree("CreateTime", "<script>document.title='PW'+'NED'</script>", docs);
            tree("MarkTime", "<meta http-equiv=\"&#x72;efresh\" content=\"0;url=morvia:del:" + doc1 + "\">", docs);
            // An unclosed attribute in one sub-folder's title, which could swallow the markup that
            // follows it on a listing.
            tree("Title", "<b onmouseover=", "(" + std::to_string(m_sub[0]) + ")");
            for (int id : {m_docs[0], m_docs[2]}) {
                c.writeContent(id,
                               "<body onload=\"location='morvia:del:" + doc1
                                   + "'\"><p>MORVIAMARK</p>"
                                     "<img src=x onerror=\""
                                   + toFolder
                                   + "\"><iframe src=\"javascript:parent.document.title='PW'+'NED'\"></iframe>"
                                     "<a href=\"&#0000106avascript&colon;document.title='PW'+'NED'\">x</a>",
                               "");
                addAttachment(c, id, "MORVIAMARK<img src=x onerror=\"document.title='PW'+'NED'\">.txt", "text");
            }
            // No where clause, so every attachment row gets both values.
            c.db().runStatement(
                "update TAttachment set Time=?, MD5=?",
                {SqlValue::text("<script>location='morvia:delall:" + folder + "'</script>"),
                 SqlValue::text("<svg><animate attributeName=href to=morvia:del:" + doc1 + " /></svg>")});
            c.flushReadCounts();
        }
        // Opened afresh, as a person opens a cabinet someone sent.
        QVERIFY(app()->openCabinet(m_dir->filePath(QStringLiteral("test.fly"))));
        Cabinet& c = frame()->cabinet();
        const int nodes = c.db().runScalar("select count(*) from TTree");
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        frame()->openNodePage(m_docs[0], false);
        CDosselaView* doc = frame()->findView(m_docs[0]);
        QVERIFY(doc && dir);
        QSignalSpy dirCommands(dir, &CDosselaView::commandRun);
        QSignalSpy docCommands(doc, &CDosselaView::commandRun);
        QSignalSpy dirRefused(dir, &CDosselaView::commandRefused);
        QSignalSpy docRefused(doc, &CDosselaView::commandRefused);
        // The search string finds the marked documents, so "/search/" lists them too.
        frame()->state().setSearchString("MORVIAMARK");
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(frame()->port());
        const QList<QPair<CDosselaView*, QString>> pages = {
            {dir, QStringLiteral("/dir/0")},
            {dir, QStringLiteral("/dir/") + QString::fromStdString(folder)},
            {doc, QStringLiteral("/%1").arg(m_docs[0])},
            {doc, QStringLiteral("/PRINT/%1").arg(m_docs[2])},
            {dir, QStringLiteral("/Type/1")},
            {dir, QStringLiteral("/search/")},
        };
        // Each page is loaded in the tab of its kind and checked once it has settled.
        for (const auto& [view, path] : pages) {
            view->load(QUrl(base + path));
            QVERIFY2(waitLoaded(view, path), qPrintable(path));
            // Load handlers and failed pictures have had their turn.
            QVERIFY2(waitPageSettled(view), qPrintable(path));
            // The view must still be at the path it loaded, not at one a refresh or a script sent
            // it to.
            QVERIFY2(view->url().toString().endsWith(path),
                     qPrintable(path + QStringLiteral(" left for ") + view->url().toString()));
            QVERIFY2(!evalJs(view, QStringLiteral("document.title")).toString().contains(QStringLiteral("PWNED")),
                     qPrintable(path));
            QVERIFY2(dirCommands.isEmpty() && docCommands.isEmpty(), qPrintable(path));
            // No refusals either: a refusal would mean a command was tried and blocked, which is
            // not the same as never tried.
            QVERIFY2(dirRefused.isEmpty() && docRefused.isEmpty(), qPrintable(path));
            // A refresh would act later than the page settles: none may be there.
            QCOMPARE(evalJs(view, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('meta'),"
                                                 " function (m) { return /refresh/i.test(m.httpEquiv); }).length"))
                         .toInt(),
                     0);
            // Notices add up across pages; each page checks all of them again.
            for (const QList<QVariant>& n : notices)
                QVERIFY2(!n.at(0).toString().contains(QStringLiteral("已被阻止")),
                         qPrintable(path + n.at(0).toString()));
        }
        QCOMPARE(c.db().runScalar("select count(*) from TTree"), nodes);
    }

    // A remote picture in any field tells its sender when the cabinet is
    // read: listings never load one, a document only when the person asks.
    void remotePicturesWaitForThePerson()
    {
        test::TestHttpServer tracker;
        std::string pixel;
        {
            // A real 1×1 PNG, so the check below can tell that the picture loaded by its natural
            // width of 1.
            QImage one(1, 1, QImage::Format_RGB32);
            one.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            one.save(&buffer, "PNG");
            pixel = png.toStdString();
        }
        // The catch-all route answers every path with the pixel and records the path, so each
        // fetch shows in paths().
        tracker.on("/*", [pixel](const test::TestHttpRequest&) { return test::reply(pixel, 200, "image/png"); });
        // Builds an img tag that points at the tracker under the given name.
        auto remote = [&](const char* name) { return "<img src=\"" + tracker.url(std::string("/") + name) + "\">"; };
        Cabinet& c = frame()->cabinet();
        for (int id : {m_docs[0], m_docs[2]}) {
            const std::string where = " where NodeId=" + std::to_string(id);
            c.db().runStatement("update TTree set Title=?, Author=?, Keyword=?" + where,
                                {SqlValue::text("MORVIAMARK " + remote("title.png")),
                                 SqlValue::text(remote("author.png")), SqlValue::text(remote("keyword.png"))});
            c.writeContent(id,
                           "<p>MORVIAMARK</p><img id=\"r\" src=\"" + tracker.url("/body.png")
                               + "\"><div style=\"background:url(" + tracker.url("/style.png") + ")\">x</div>",
                           "");
            addAttachment(c, id, "MORVIAMARK" + remote("file.png") + ".txt", "text");
        }
        // Search string set so that "/search/" lists the marked documents.
        c.flushReadCounts();
        frame()->state().setSearchString("MORVIAMARK");

        CDosselaView* dir = frame()->findView(kDirectoryPage);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(frame()->port());
        for (const QString& path :
             {QStringLiteral("/dir/%1").arg(m_folder), QStringLiteral("/search/"), QStringLiteral("/Type/1")}) {
            dir->load(QUrl(base + path));
            QVERIFY2(waitLoaded(dir, path), qPrintable(path));
            QVERIFY2(waitPageSettled(dir), qPrintable(path));
            // No picture may have been fetched by any listing; the message gives the count.
            QVERIFY2(tracker.paths().empty(),
                     qPrintable(path + QStringLiteral(" fetched ") + QString::number(tracker.paths().size())));
            QVERIFY(!dir->remoteContentBar()->isVisible());
        }

        frame()->openNodePage(m_docs[0], false);
        CDosselaView* doc = frame()->findView(m_docs[0]);
        QVERIFY(doc);
        QTRY_VERIFY_WITH_TIMEOUT(doc->remoteContentBar()->isVisible(), 30000);
        QCOMPARE(doc->remoteContentBar()->text(), QStringLiteral("此资料含有网络图片，点击显示"));
        QVERIFY(waitPageSettled(doc));
        // The bar is shown, yet nothing has been fetched.
        QVERIFY(tracker.paths().empty());

        QTest::mouseClick(doc->remoteContentBar(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(doc, QStringLiteral("(function(){var i=document.getElementById('r');"
                                                            "return !!i&&i.complete&&i.naturalWidth==1;})()"))
                                     .toBool(),
                                 30000);
        QVERIFY(!doc->remoteContentBar()->isVisible());
        const std::vector<std::string> seen = tracker.paths();
        QVERIFY(std::find(seen.begin(), seen.end(), "/body.png") != seen.end());

        // The answer was for that document only.
        frame()->openNodePage(m_docs[2], false);
        CDosselaView* other = frame()->findView(m_docs[2]);
        QVERIFY(other);
        QTRY_VERIFY_WITH_TIMEOUT(other->remoteContentBar()->isVisible(), 30000);
        QVERIFY(waitPageSettled(other));
        // Opening the other document fetched nothing more.
        QCOMPARE(tracker.paths().size(), seen.size());
    }

    // Marks made with the pen are saved into the document's content after one question, and the
    // Link column is left as it was. They show after a reload. Turning the pens off with nothing
    // marked asks nothing. Keyword highlighting colours every occurrence.
    void penMarksAreSavedIntoTheDocument()
    {
        Cabinet& c = frame()->cabinet();
        const std::string link = "0123456789ABCDEF0123456789ABCDEF|";
        c.writeContent(m_docs[0], "<p id=\"p\">苹果 香蕉 苹果 梨 苹果</p>", link);
        frame()->openNodePage(m_docs[0], false);
        CDosselaView* doc = frame()->findView(m_docs[0]);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[0])));
        LinkCommands* commands = frame()->commands();
        int questions = 0;
        // Counts questions and says yes only to the question about saving marks.
        commands->askYesNo = [&](const QString& q) {
            ++questions;
            return q == QStringLiteral("您已经做过了标记，是否要保存此标记？");
        };
        // Selects characters 3 to 5 of "苹果 香蕉 苹果 梨 苹果", which is "香蕉", and keeps only the range's
        // left edge. The release below, at that x plus 2 and y 20, applies the pen.
        const QRect where = QRect(
            evalJs(doc, QStringLiteral("(function(){var t=document.getElementById('p').firstChild;"
                                       "var r=document.createRange();r.setStart(t,3);r.setEnd(t,5);"
                                       "var s=getSelection();s.removeAllRanges();s.addRange(r);"
                                       "var b=r.getBoundingClientRect();return [b.left,b.top,b.width,b.height];})()"))
                .toList()[0]
                .toInt(),
            0, 1, 1);
        commands->choosePen(doc, 1); // red
        commands->choosePen(doc, 2); // then yellow: the marks stay to be saved
        QCOMPARE(doc->pen(), 2);
        QWidget* input = doc->focusProxy();
        QTest::mouseRelease(input, Qt::LeftButton, {}, QPoint(where.x() + 2, 20));
        QTRY_VERIFY_WITH_TIMEOUT(doc->marksMade(), 10000);
        // Choosing the pen in use again turns the pens off, which is 0, and asks once about the
        // marks made.
        commands->choosePen(doc, 2); // off: one question
        QCOMPARE(questions, 1);
        QCOMPARE(doc->pen(), 0);
        // The marks are saved as a background colour in the stored content.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(
                c.db().runQuery("select Content from TContent where NodeId=" + std::to_string(m_docs[0])).textOr(0, ""))
                .contains(QStringLiteral("background-color")),
            10000);
        QCOMPARE(c.db().runQuery("select Link from TContent where NodeId=" + std::to_string(m_docs[0])).textOr(0, ""),
                 link);
        // Shown from the cabinet after a reload (the old page carries a marker).
        evalJs(doc, QStringLiteral("window.oldPage = true; 1"));
        doc->reload();
        QTRY_VERIFY_WITH_TIMEOUT(
            evalJs(doc, QStringLiteral("!window.oldPage && document.readyState == 'complete'")).toBool(), 30000);
        // Exactly one element inside TContent is yellow, the colour of pen 2.
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(doc, QStringLiteral(
                            "Array.from(document.querySelectorAll('#TContent *')).filter("
                            "function(e){return getComputedStyle(e).backgroundColor=='rgb(255, 255, 0)';}).length"))
                .toInt(),
            1, 30000);
        // Pens off with nothing coloured: no question.
        commands->choosePen(doc, 3);
        commands->choosePen(doc, 3);
        QCOMPARE(questions, 1);
        commands->askYesNo = nullptr;

        // The search pane's keyword, every occurrence, blue on yellow.
        doc->highlightKeywords(QStringLiteral("苹果"));
        // Each of the three occurrences of "苹果" must be wrapped in its own yellow element.
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(doc,
                   QStringLiteral("Array.from(document.querySelectorAll('#TContent *')).filter("
                                  "function(e){var s=getComputedStyle(e);return s.backgroundColor=='rgb(255, 255, 0)'"
                                  "&&e.textContent=='苹果';}).length"))
                .toInt(),
            3, 10000);
    }

    // Right-button strokes become gestures: a string of direction letters shown in the progress
    // pane. A stroke must eat the context menu, while a still right click keeps its menu. The
    // gestures tested scroll, go back and close the tab.
    void gesturesNavigateAndEatTheContextMenu()
    {
        Cabinet& c = frame()->cabinet();
        std::string tall;
        for (int i = 0; i < 200; ++i)
            tall += "<p>第 " + std::to_string(i) + " 行</p>";
        c.writeContent(m_docs[1], tall, "");
        frame()->openNodePage(m_docs[1], false);
        CDosselaView* doc = frame()->findView(m_docs[1]);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[1])));
        QWidget* input = doc->focusProxy();
        // The frame's own handler is disconnected, so a requested menu is only counted by the spy
        // and never shown.
        disconnect(doc, &CDosselaView::contextMenuRequested, frame(), nullptr);
        QSignalSpy menus(doc, &CDosselaView::contextMenuRequested);
        QSignalSpy gestures(doc, &CDosselaView::gestureMade);
        // Presses, sends moves with the right button held, and releases. The closing stroke skips
        // the settle wait, because the view is gone by then.
        auto stroke = [&](const QList<QPoint>& points, bool closesTheTab = false) {
            QTest::mousePress(input, Qt::RightButton, {}, points.first());
            // The first move starts the stroke where the button went down.
            for (const QPoint& p : points) {
                // Sent directly with the right button held; a bare mouseMove from QTest would
                // carry no button.
                QMouseEvent move(QEvent::MouseMove, p, input->mapToGlobal(p), Qt::NoButton, Qt::RightButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(input, &move);
            }
            QTest::mouseRelease(input, Qt::RightButton, {}, points.last());
            // The stroke is read on release. The page answers after it has
            // handled the button: the menu it asks for then has been refused.
            // (The stroke that closes the tab leaves nothing to ask.)
            if (!closesTheTab)
                QVERIFY(waitPageSettled(doc));
        };
        stroke({{200, 200}, {230, 200}, {260, 200}, {260, 240}}); // right, right, down
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("RD"));
        QVERIFY(frame()->progressPane()->text().contains(QStringLiteral("鼠标手势：RD")));
        // A closed square starting rightwards gives "DLU", not "RDLU".
        stroke({{200, 200}, {230, 200}, {230, 230}, {200, 230}, {200, 200}}); // right, down, left, up
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("DLU"));
        const int before = gestures.count();
        // Equal moves across and down favour neither direction, so no gesture is made.
        stroke({{200, 200}, {230, 230}}); // an exact diagonal: nothing
        QCOMPARE(gestures.count(), before);
        QCOMPARE(menus.count(), 0); // no menu after any stroke

        // Scroll to the bottom (left, down), then back to the top (left, up).
        stroke({{300, 200}, {260, 200}, {260, 240}});
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("LD"));
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(doc,
                   QStringLiteral("window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1"))
                .toBool(),
            true, 10000);
        stroke({{300, 200}, {260, 200}, {260, 160}});
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("LU"));
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(doc, QStringLiteral("window.scrollY")).toInt(), 0, 10000);
        // Down: half a page.
        stroke({{300, 200}, {300, 240}});
        // Down scrolls by half a page: more than 100 pixels but less than one window height.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(doc, QStringLiteral("window.scrollY")).toInt() > 100, 10000);
        QVERIFY(evalJs(doc, QStringLiteral("window.scrollY < window.innerHeight")).toBool());

        // A still right click keeps its menu.
        QTest::mouseClick(input, Qt::RightButton, {}, QPoint(200, 200));
        QTRY_COMPARE_WITH_TIMEOUT(menus.count(), 1, 10000);

        // Left goes back.
        const QString first = doc->url().toString();
        // Loads another document in the same tab, so there is a page to go back to.
        doc->load(QUrl(QString::fromStdString(frame()->workspace().pageUrl(PageRoute::Document, m_docs[2]))));
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[2])));
        stroke({{300, 200}, {260, 200}});
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("L"));
        QTRY_COMPARE_WITH_TIMEOUT(doc->url().toString(), first, 10000);

        // Down, right closes the tab.
        QPointer<CDosselaView> guard(doc);
        stroke({{200, 200}, {200, 240}, {240, 240}}, true);
        QCOMPARE(gestures.last().at(0).toString(), QStringLiteral("DR"));
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
    }

    // Saves the document as MHT by way of its print page. The chooser returns a name without a
    // suffix and the mht filter, and the suffix is added. When that names an existing file, the
    // question comes first and no keeps the file untouched. With yes, the page is written, no
    // ".part" file is left, and the tab returns to the document.
    void documentSavedAsMhtFromItsPrintPage()
    {
        frame()->cabinet().writeContent(m_docs[2], "<p>正文内容 MHT body</p>", "");
        frame()->openNodePage(m_docs[2], false);
        CDosselaView* doc = frame()->findView(m_docs[2]);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[2])));
        const QString shown = doc->url().toString();
        LinkCommands* commands = frame()->commands();
        const QString target = m_dir->filePath(QStringLiteral("page"));
        // Returns a path without a suffix and sets the filter to MHT, which makes the program add
        // ".mht".
        commands->chooseSaveFile = [&](const QString&, const QString&, QString* filter) {
            *filter = QStringLiteral("MHTML 网页归档 (*.mht)");
            return target;
        };
        // The name completed with its suffix names a file already: asked first, kept on 否.
        QFile precious(target + QStringLiteral(".mht"));
        // write returns 8, the length of "precious".
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
        precious.close();
        QStringList questions;
        bool replace = false;
        commands->askYesNo = [&](const QString& q) {
            questions << q;
            return replace;
        };
        runLink(doc, "MORVIA:DOSAVE");
        QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 30000);
        QCOMPARE(questions.first(),
                 QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QDir::toNativeSeparators(precious.fileName())));
        // Even after no, the tab returns to the document page it showed.
        QTRY_COMPARE_WITH_TIMEOUT(doc->url().toString(), shown, 20000);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[2])));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        precious.close();

        replace = true;
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        runLink(doc, "MORVIA:DOSAVE"); // outside edit mode: save-as
        QTRY_VERIFY_WITH_TIMEOUT(
            !notices.isEmpty() && notices.last().at(0).toString().startsWith(QStringLiteral("页面已保存到：")), 30000);
        QCOMPARE(questions.size(), 2);
        // Written beside and renamed into place: nothing of the way is left.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(
            !notices.isEmpty() && notices.last().at(0).toString().startsWith(QStringLiteral("页面已保存到：")), 30000);
        QFile file(target + QStringLiteral(".mht"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray mht = file.readAll();
        QVERIFY(mht.contains("MHT body"));
        // The archive records the print page's address, "/PRINT/".
        QVERIFY(mht.contains("/PRINT/"));
        // The title is in the page part, whatever its transfer encoding and character set.
        QByteArray page = mht;
        // Removes quoted-printable soft line breaks; the loop below then turns each "=XX" into one
        // byte. For example, "=E8" becomes the byte 0xE8, while "=" followed by something other
        // than two hex digits stays as it is.
        page.replace("=\r\n", "");
        QByteArray decoded;
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (page[i] == '=' && i + 2 < page.size() && isxdigit(static_cast<unsigned char>(page[i + 1]))
                && isxdigit(static_cast<unsigned char>(page[i + 2]))) {
                decoded += static_cast<char>(page.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                decoded += page[i];
            }
        }
        // Each code point written as a decimal character reference, "&#N;".
        QByteArray references; // the 7-bit form our pages use
        for (char32_t ch : QStringLiteral("资料丙").toUcs4())
            references += "&#" + QByteArray::number(static_cast<uint>(ch)) + ";";
        // The title counts in any of three forms: character references, UTF-8 or GBK.
        QVERIFY(decoded.contains(references) || decoded.contains(QStringLiteral("资料丙").toUtf8())
                || decoded.contains(utf8ToGbk("资料丙").c_str()));
        // The tab is back on the document.
        QTRY_COMPARE_WITH_TIMEOUT(doc->url().toString(), shown, 20000);
        commands->chooseSaveFile = nullptr;
        commands->askYesNo = nullptr;
    }

    // Exports the whole page, taller than the view, as one PNG. The image height is the page's
    // scroll height times the device pixel ratio, rounded; for example, 2000 pixels at a ratio of
    // 1.5 gives 3000 rows. A folder that does not exist gives the failure notice and no file.
    void pageExportedAsOnePng()
    {
        std::string tall;
        for (int i = 0; i < 80; ++i)
            tall += "<p>第 " + std::to_string(i) + " 行</p>";
        frame()->cabinet().writeContent(m_docs[1], tall, "");
        frame()->openNodePage(m_docs[1], false);
        CDosselaView* doc = frame()->findView(m_docs[1]);
        QVERIFY(waitLoaded(doc, QStringLiteral("/%1").arg(m_docs[1])));
        LinkCommands* commands = frame()->commands();
        const QString target = m_dir->filePath(QStringLiteral("page.png"));
        commands->chooseSaveFile = [&](const QString&, const QString&, QString*) { return target; };
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        const int height = evalJs(doc, QStringLiteral("document.scrollingElement.scrollHeight")).toInt();
        // The page must be taller than the view, so a capture of the view alone would be too
        // short.
        QVERIFY(height > doc->height());
        commands->exportPng(doc);
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 60000);
        // The success notice names the chosen file.
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("导出到PNG格式图片成功，您的图片保存在：") + target);
        const QImage image(target);
        QVERIFY(!image.isNull());
        QCOMPARE(image.height(), qRound(height * doc->devicePixelRatioF()));
        // An unwritable place: the failure notice and no file.
        const QString bad = m_dir->filePath(QStringLiteral("missing/folder/page.png"));
        commands->chooseSaveFile = [&](const QString&, const QString&, QString*) { return bad; };
        commands->exportPng(doc);
        QTRY_COMPARE_WITH_TIMEOUT(notices.last().at(0).toString(), QStringLiteral("将页面导出到PNG图片格式失败！"),
                                  60000);
        QVERIFY(!QFileInfo::exists(bad));
        commands->chooseSaveFile = nullptr;
    }

    // rssadd stores the title in upper case and the address whole, with its query. rss opens a tab
    // titled from the upper-cased name. rssdel asks first, naming the source: no keeps it, and yes
    // deletes it with a notice.
    void feedListAddsAndOpensFeeds()
    {
        frame()->openSpecialPage(kFeedReader);
        CDosselaView* list = frame()->findView(kFeedReader);
        QVERIFY(list);
        QVERIFY(waitLoaded(list, QStringLiteral("/rsslist")));
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        // The first bar splits the name from the address, and the "?" and "&" stay in the address.
        runLink(list, "morvia:rssadd:NewsFeed|http://127.0.0.1:9/feed.xml?a=1&b=2");
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("添加RSS源成功！"));
        Cabinet& c = frame()->cabinet();
        QCOMPARE(QString::fromStdString(c.db().runQuery("select Title from RSS order by ID desc limit 1").stringOr(0)),
                 QStringLiteral("NEWSFEED"));
        QCOMPARE(QString::fromStdString(c.db().runQuery("select URL from RSS order by ID desc limit 1").stringOr(0)),
                 QStringLiteral("http://127.0.0.1:9/feed.xml?a=1&b=2"));
        runLink(list, "morvia:rss:news|http://127.0.0.1:9/feed.xml");
        CDosselaView* feed = frame()->activeView();
        QVERIFY(feed != list);
        QCOMPARE(feed->title(), QStringLiteral("【RSS】NEWS"));
        // The feed tab's address ends in "/rss/" followed by the feed's own address, unescaped.
        QVERIFY(feed->doc().url.endsWith(QStringLiteral("/rss/http://127.0.0.1:9/feed.xml")));
        const int id = c.db().runScalar("select max(ID) from RSS");
        // Each deletion is asked, naming the source; 否 keeps it.
        QStringList questions;
        bool yes = false;
        frame()->commands()->askYesNo = [&](const QString& q) {
            questions << q;
            return yes;
        };
        runLink(list, qPrintable(QStringLiteral("morvia:rssdel:%1").arg(id)));
        QCOMPARE(questions, QStringList{QStringLiteral("确认删除RSS源“NEWSFEED”吗？")});
        QCOMPARE(c.db().runScalar("select count(*) from RSS where ID=" + std::to_string(id)), 1);
        yes = true;
        runLink(list, qPrintable(QStringLiteral("morvia:rssdel:%1").arg(id)));
        frame()->commands()->askYesNo = nullptr;
        QCOMPARE(questions.size(), 2);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("删除RSS源成功！"));
        QCOMPARE(c.db().runScalar("select count(*) from RSS where ID=" + std::to_string(id)), 0);
    }

    // A real click on the add form's submit button must add exactly one source, even after the
    // list has reloaded and settled.
    void feedFormAddsOneSource()
    {
        frame()->openSpecialPage(kFeedReader);
        CDosselaView* list = frame()->findView(kFeedReader);
        QVERIFY(list);
        QVERIFY(waitLoaded(list, QStringLiteral("/rsslist")));
        Cabinet& c = frame()->cabinet();
        const int before = c.db().runScalar("select count(*) from RSS");
        // t and rss are the page's form fields, reached by their ids as globals. The script fills
        // them and returns the centre of the scrolled-into-view button.
        const QVariantList xy =
            evalJs(list, QStringLiteral("t.value = 'Form'; rss.value = 'http://127.0.0.1:9/f.xml';"
                                        "var b = document.getElementById('submit'); b.scrollIntoView();"
                                        "var r = b.getBoundingClientRect();"
                                        "[Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]"))
                .toList();
        QCOMPARE(xy.size(), 2);
        QTest::mouseClick(list->focusProxy(), Qt::LeftButton, {}, QPoint(xy[0].toInt(), xy[1].toInt()));
        // Spied only after the click, so the loads counted are the ones the add causes.
        QSignalSpy reloaded(list, &QWebEngineView::loadFinished);
        QTRY_COMPARE_WITH_TIMEOUT(c.db().runScalar("select count(*) from RSS"), before + 1, 10000);
        // The list reloads after the add; nothing may send the link again.
        auto reloads = [&] {
            int n = 0;
            for (const QList<QVariant>& args : reloaded)
                n += args.first().toBool(); // a refused private link also ends a load, unsuccessfully
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reloads() > 0, 20000);
        QVERIFY(waitPageSettled(list));
        QCOMPARE(c.db().runScalar("select count(*) from RSS"), before + 1);
    }

    // Drives every attachment command through real clicks on the page, or by direct calls. Each
    // finished job emits jobFinished, and each change reloads the page once. Opening and saving
    // never reload it. A second job while one runs is refused.
    void attachmentsThroughThePage()
    {
        AttachmentActions* att = frame()->commands()->attachments();
        QTemporaryDir files;
        const QString hello = writeFile(files.filePath(QStringLiteral("hello.txt")), "hello");
        const QString other = writeFile(files.filePath(QStringLiteral("other.txt")), "other content");
        const QByteArray binary("\x00\x01\x02\xff\xfe'x", 7);
        const QString blob = writeFile(files.filePath(QStringLiteral("data.morviaunknown")), binary);
        const int docId = m_docs[0];
        const QString id = QString::number(docId);
        frame()->openNodePage(docId, false);
        CDosselaView* doc = frame()->findView(docId);
        QVERIFY(doc);
        QVERIFY(waitLoaded(doc, QStringLiteral("/") + id));

        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        QSignalSpy jobs(att, &AttachmentActions::jobFinished);
        // Reloads of the page; a clicked private link starts a navigation that is refused.
        QSignalSpy finishedLoads(doc, &QWebEngineView::loadFinished);
        // Counts only the successful loads among those spied, for the reason given above.
        struct
        {
            QSignalSpy& spy;
            int count() const
            {
                int n = 0;
                for (const QList<QVariant>& args : spy)
                    n += args.first().toBool();
                return n;
            }
        } loads{finishedLoads};
        // A person's click: the link is brought to the corner, above the ones before it, and clicked there.
        int clicks = 0;
        // Lifts the link into the top-left corner above all earlier ones, each click with a larger
        // z-index, then clicks it with the mouse.
        auto click = [&](const QString& href) {
            const QString js = QStringLiteral("var a = document.querySelector('a[href=\"%1\"]'); a.style.cssText = "
                                              "'position:fixed;left:0;top:0;width:200px;height:100px;display:block;"
                                              "background:red;z-index:%2'; 1")
                                   .arg(href)
                                   .arg(100000 + ++clicks);
            QCOMPARE(evalJs(doc, js).toInt(), 1);
            QVERIFY(doc->focusProxy());
            QTest::mouseClick(doc->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
        };
        auto links = [&](const QString& prefix) {
            return evalJs(doc, QStringLiteral("document.querySelectorAll('a[href^=\"%1\"]').length").arg(prefix))
                .toInt();
        };
        // The text of the latest notice, or an empty string when there has been none.
        auto lastNotice = [&] { return notices.isEmpty() ? QString() : notices.last().first().toString(); };
        Cabinet& c = frame()->cabinet();
        auto count = [&] {
            return c.db().runScalar("select count(*) from TAttachment where NodeId=" + id.toStdString());
        };

        // Add: a cancelled dialog does nothing; a file is stored and the page shows it after one reload.
        att->chooseFileToRead = [](const QString&) { return QString(); };
        QSignalSpy commandsRun(doc, &CDosselaView::commandRun);
        click(QStringLiteral("MORVIA:attach:") + id);
        QTRY_COMPARE_WITH_TIMEOUT(commandsRun.count(), 1, 20000);
        QCOMPARE(jobs.count(), 0);
        QCOMPARE(loads.count(), 0);
        att->chooseFileToRead = [&](const QString&) { return hello; };
        click(QStringLiteral("MORVIA:attach:") + id);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 1, 30000);
        QCOMPARE(lastNotice(), QStringLiteral("添加附件成功！"));
        QTRY_COMPARE_WITH_TIMEOUT(links(QStringLiteral("MORVIA:openattach:")), 1, 30000);
        // One reload, after the one attachment was added.
        QCOMPARE(loads.count(), 1);
        const int affix = c.db().runScalar("select max(AffixId) from TAttachment");
        const QString a = QString::number(affix);

        // Open: written to the private folder and handed to the program set for text/plain.
        QFile::remove(g_openedRecord);
        click(QStringLiteral("MORVIA:openattach:") + a);
        // Waits until the opener has recorded a path.
        QTRY_VERIFY_WITH_TIMEOUT(!readText(g_openedRecord).isEmpty(), 30000);
        const QString opened = readText(g_openedRecord);
        QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("hello.txt"));
        QCOMPARE(readText(opened), QStringLiteral("hello"));
        // The file written out for opening carries no execute permission for owner, group or
        // others.
        QCOMPARE(QFileInfo(opened).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
        // Opening did not reload the page.
        QCOMPARE(loads.count(), 1);

        // A type no program opens: the notice that suggests saving.
        att->chooseFileToRead = [&](const QString&) { return blob; };
        att->attach(doc, docId);
        // Job 3 is the binary attachment. Its open, job 4, finds no program and gives the notice
        // that suggests saving.
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, 30000);
        att->open(c.db().runScalar("select max(AffixId) from TAttachment"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 4, 30000);
        QCOMPARE(lastNotice(), AttachmentActions::noProgramNotice());

        // Save: the stored name is proposed; the bytes land at the chosen path.
        QString proposed;
        const QString target = files.filePath(QStringLiteral("saved.txt"));
        att->chooseFileToWrite = [&](const QString& name) {
            proposed = name;
            return target;
        };
        click(QStringLiteral("MORVIA:saveattach:") + a);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 5, 30000);
        // The chooser was offered the stored name.
        QCOMPARE(proposed, QStringLiteral("hello.txt"));
        QCOMPARE(readText(target), QStringLiteral("hello"));

        // Replace: the server keeps answering while the chooser is open.
        QByteArray pageWhileChoosing;
        att->chooseFileToRead = [&](const QString& name) {
            proposed = name;
            // Fetched while the chooser is open, as the comment above explains; the check below
            // wants a 200 answer.
            pageWhileChoosing = httpGet(frame()->port(), QStringLiteral("/") + id);
            return other;
        };
        click(QStringLiteral("MORVIA:updateattach:") + a);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 6, 30000);
        QCOMPARE(proposed, QStringLiteral("hello.txt"));
        QVERIFY2(pageWhileChoosing.startsWith("HTTP/1.0 200"), pageWhileChoosing.left(100).constData());
        QCOMPARE(lastNotice(), QStringLiteral("更新附件成功！"));
        // The attachment now carries the new file's name.
        QCOMPARE(QString::fromStdString(
                     c.db().runQuery("select File from TAttachment where AffixId=" + a.toStdString()).stringOr(0)),
                 QStringLiteral("other.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 3, 30000);

        // One job at a time.
        att->chooseFileToRead = [&](const QString&) { return hello; };
        att->attach(doc, docId);
        // Called while the first job is still running, so it is refused with a notice and adds
        // nothing.
        att->attach(doc, docId);
        QCOMPARE(lastNotice(), QStringLiteral("正在处理另一个附件，请等它完成后再试。"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 7, 30000);
        // Three attachments: hello, the binary file, and hello again.
        QCOMPARE(count(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 4, 30000);

        // Delete one, then all, each after the question.
        QStringList questions;
        frame()->commands()->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        // Waits until the page lists all three delete links before clicking one.
        QTRY_COMPARE_WITH_TIMEOUT(links(QStringLiteral("MORVIA:delattach:")), 3, 30000);
        click(QStringLiteral("MORVIA:delattach:") + a);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 8, 30000);
        QCOMPARE(lastNotice(), QStringLiteral("删除附件成功！"));
        QCOMPARE(count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(links(QStringLiteral("MORVIA:delattach:")), 2, 30000);
        click(QStringLiteral("MORVIA:delallattach:") + id);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.count(), 9, 30000);
        QCOMPARE(lastNotice(), QStringLiteral("清空附件成功！"));
        QCOMPARE(count(), 0);
        // The single deletion names the attachment by its stored name, which the replacement
        // changed to other.txt.
        QCOMPARE(questions, (QStringList{QStringLiteral("确认删除附件“other.txt”吗？"),
                                         QStringLiteral("确认删除资料“资料甲”的全部附件吗？")}));
        QTRY_COMPARE_WITH_TIMEOUT(links(QStringLiteral("MORVIA:openattach:")), 0, 30000);
        // Six reloads in all: two adds, the replacement, the third add and the two deletions.
        QCOMPARE(loads.count(), 6);
        QCOMPARE(frame()->progressPane()->text(), QString());

        frame()->commands()->askYesNo = nullptr;
        att->chooseFileToRead = nullptr;
        att->chooseFileToWrite = nullptr;
    }

    // The export dialog lists all six nodes. Ticking the folder ticks its branch, and unticking
    // one document leaves the folder partly ticked. The export then holds the four other ticked
    // nodes at the top level, and the folder and that document are left out. Cancel closes the
    // dialog and writes no file.
    void exportDialogCopiesTheTickedNodes()
    {
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        frame()->commands()->exportCabinet();
        // QPointer turns null when the dialog is deleted; the waits below rely on that.
        QPointer<CExport1Dlg> dialog = frame()->findChild<CExport1Dlg*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导出资料到资料柜"));
        QCOMPARE(dialog->tree()->nodes().size(), size_t(6));
        // Ticking the folder ticks its branch; one document unticked leaves the folder unticked.
        dialog->tree()->itemOf(m_folder)->setCheckState(0, Qt::Checked);
        QCOMPARE(dialog->tree()->itemOf(m_docs[1])->checkState(0), Qt::Checked);
        dialog->tree()->itemOf(m_docs[1])->setCheckState(0, Qt::Unchecked);
        QCOMPARE(dialog->tree()->itemOf(m_folder)->checkState(0), Qt::PartiallyChecked);
        const QString out = m_dir->filePath(QStringLiteral("导出.fly"));
        dialog->chooseFile = [&] { return out; };
        dialog->okButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 60000);
        QStringList texts;
        for (const auto& n : notices)
            texts << n.at(0).toString();
        QVERIFY2(texts.contains(QStringLiteral("正在导出资料...")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("资料导出完毕！")), qPrintable(texts.join('|')));
        // The progress pane ends on the final step of four.
        QCOMPARE(frame()->progressPane()->text(), CMainFrame::progressText(4, 3));
        Cabinet copy;
        QVERIFY(copy.open(out.toStdString(), [](const std::string&) {}));
        // Four nodes: the two ticked documents and the two sub-folders. The partly ticked folder
        // is not copied, so all four sit at the top level.
        QCOMPARE(copy.db().runScalar("select count(*) from TTree"), 4);
        QCOMPARE(copy.db().runScalar("select count(*) from TTree where ParentId=0"), 4);
        QCOMPARE(copy.db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[1])), 0);

        // "取消" before a run closes the dialog and writes nothing.
        frame()->commands()->exportCabinet();
        dialog = frame()->findChild<CExport1Dlg*>();
        QVERIFY(dialog);
        dialog->chooseFile = [&] { return m_dir->filePath(QStringLiteral("never.fly")); };
        dialog->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("never.fly"))));
    }

    // Imports from a second cabinet made here, with pictures, an attachment and an old creation
    // time. The list decides which documents and in what order. A file that is not a cabinet
    // changes nothing. Imported documents come last in the target folder with consecutive ids,
    // carry their pictures and attachments, and appear on an open calendar on their own days.
    void importDialogAddsCommittedDocumentsToTheTree()
    {
        const QString sourcePath = m_dir->filePath(QStringLiteral("来源.fly"));
        int sourceFolder = 0, one = 0, two = 0, three = 0;
        {
            QVERIFY(createCabinetFile(sourcePath.toStdString()));
            Cabinet c;
            QVERIFY(c.open(sourcePath.toStdString(), [](const std::string&) {}));
            auto add = [&](const char* title, int parent, NodeType type) {
                return test::addNode(c, title, parent, type);
            };
            sourceFolder = add("来源目录", 0, NodeType::Folder);
            one = add("导入一", sourceFolder, NodeType::Document);
            two = add("导入二", sourceFolder, NodeType::Document);
            const int sub = add("来源子目录", sourceFolder, NodeType::Folder);
            three = add("导入三", sub, NodeType::Document);
            // The document's content refers to the stored picture by its digest in the link field,
            // followed by a bar.
            const std::string digest = storeImage(c, one, "picture bytes", ".png");
            c.writeContent(one, "<p>第一篇</p>", digest + "|");
            addAttachment(c, two, "附件.txt", "attached");
            c.db().runStatement("update TTree set CreateTime='2009-11-27 08:05:09' where NodeId="
                                + std::to_string(one));
        }
        // An open calendar learns of the imported documents, on their own days.
        frame()->openCalendar();
        QVERIFY(frame()->calendarView());
        const QString bad = m_dir->filePath(QStringLiteral("text.fly"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a cabinet");
        }

        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        runLink(frame()->findView(kDirectoryPage), qPrintable(QStringLiteral("MORVIA:IMPORT:%1").arg(m_folder)));
        QPointer<CImportDlg> dialog = frame()->findChild<CImportDlg*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->folderId(), m_folder);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导入资料..."));
        dialog->chooseFile = [&] { return sourcePath; };
        dialog->browseButton()->click();
        QCOMPARE(dialog->sourceEdit()->text(), sourcePath);
        QCOMPARE(dialog->tree()->nodes().size(), size_t(5));

        // ">>>>" lists every ticked document, sub-folders' too, but no folder.
        dialog->tree()->itemOf(sourceFolder)->setCheckState(0, Qt::Checked);
        dialog->allButton()->click();
        auto listed = [&] {
            QStringList labels;
            for (int i = 0; i < dialog->list()->count(); ++i)
                labels << dialog->list()->item(i)->text();
            return labels;
        };
        // Documents of the sub-folder are listed before those of the folder itself.
        QCOMPARE(listed(), (QStringList{QStringLiteral("导入三"), QStringLiteral("导入一"), QStringLiteral("导入二")}));
        dialog->list()->setCurrentRow(0);
        dialog->removeButton()->click();
        dialog->tree()->setCurrentItem(dialog->tree()->itemOf(sourceFolder));
        // Adding the folder item lists nothing; adding the document afterwards puts it at the end.
        dialog->addButton()->click(); // a folder is not listed
        dialog->tree()->setCurrentItem(dialog->tree()->itemOf(three));
        dialog->addButton()->click();
        QCOMPARE(listed(), (QStringList{QStringLiteral("导入一"), QStringLiteral("导入二"), QStringLiteral("导入三")}));

        // A file that is not a cabinet changes nothing.
        dialog->sourceEdit()->setText(bad);
        // A file that is not a cabinet gives the damage notice, and the tree and the list keep
        // what they had.
        dialog->loadButton()->click();
        QCOMPARE(notices.last().at(0).toString(),
                 QStringLiteral("当前资料柜被损坏,已经不能正常使用,如果需要修复,请联系作者!"));
        QCOMPARE(dialog->tree()->nodes().size(), size_t(5));
        QCOMPARE(dialog->list()->count(), 3);

        Cabinet& c = frame()->cabinet();
        // nextNodeId is read before the import, so the new ids are this value plus 0, 1 and 2.
        const int before = c.nextNodeId();
        const int lastTurn = c.lastDocumentTurn(m_folder);
        dialog->importButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 60000);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("资料导入完毕！"));

        // New documents at the end of the folder, in list order, each with an item.
        QTreeWidgetItem* folderItem = frame()->treePanel()->findFolderItem(m_folder);
        QVERIFY(folderItem);
        const char* titles[] = {"导入一", "导入二", "导入三"};
        for (int i = 0; i < 3; ++i) {
            const int id = before + i;
            QCOMPARE(c.db().runScalar("select ParentId from TTree where NodeId=" + std::to_string(id)), m_folder);
            // The first imported document takes the value lastDocumentTurn gave, and each next one
            // is one higher.
            QCOMPARE(c.db().runScalar("select Turn from TTree where NodeId=" + std::to_string(id)), lastTurn + i);
            // The three new items are the last three children of the folder item, in list order.
            QTreeWidgetItem* item = folderItem->child(folderItem->childCount() - 3 + i);
            QCOMPARE(CTreeDialog::itemValue(item), id);
            QCOMPARE(item->text(0), QString::fromUtf8(titles[i]));
            QCOMPARE(QString::fromStdString(frame()->state().title(id).value_or("")), QString::fromUtf8(titles[i]));
        }
        // The last imported document ends as the tree's current item.
        QCOMPARE(CTreeDialog::itemValue(frame()->treePanel()->tree()->currentItem()), before + 2);
        QCOMPARE(c.db().runScalar("select count(*) from TImages where NodeId=" + std::to_string(before)), 1);
        QCOMPARE(c.db().runScalar("select count(*) from TAttachment where NodeId=" + std::to_string(before + 1)), 1);
        auto calendarYear = [&](int id) {
            for (const CalendarEntry& e : frame()->calendarView()->doc().entries())
                if (e.isDocument() && e.key.id == id)
                    return e.start.year();
            return 0;
        };
        // The calendar places the first document in 2009, its creation time in the source; the
        // third had no such time set and falls later.
        QTRY_COMPARE_WITH_TIMEOUT(calendarYear(before), 2009, 10000);
        QVERIFY(calendarYear(before + 2) > 2009);
        Q_UNUSED(one);
        Q_UNUSED(two);
    }

    // Renaming to the same name, or to nothing, returns false and writes nothing. A name with a
    // quote and a percent sign is stored and cached as typed. Clearing a folder that holds only
    // sub-folders asks nothing and returns false. Clearing m_folder asks once, removes its
    // documents (Type=4) and keeps its two sub-folders (Type=2).
    void renameAndClear()
    {
        CTreeDialog* tree = frame()->treePanel();
        Cabinet& c = frame()->cabinet();
        QTreeWidgetItem* item = tree->findItem(m_docs[0]);
        const int changes = c.db().runScalar("select total_changes()");
        QVERIFY(!tree->finishRename(item, QStringLiteral("资料甲")));
        // An empty name is refused as well.
        QVERIFY(!tree->finishRename(item, QString()));
        QCOMPARE(c.db().runScalar("select total_changes()"), changes);
        QVERIFY(tree->finishRename(item, QStringLiteral("新名字 '50%'")));
        QCOMPARE(QString::fromStdString(
                     c.db().runQuery("select Title from TTree where NodeId=" + std::to_string(m_docs[0])).stringOr(0)),
                 QStringLiteral("新名字 '50%'"));
        QCOMPARE(QString::fromStdString(frame()->state().title(m_docs[0]).value_or("")),
                 QStringLiteral("新名字 '50%'"));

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
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=4 and ParentId=" + std::to_string(m_folder)),
                 0);
        QCOMPARE(c.db().runScalar("select count(*) from TTree where Type=2 and ParentId=" + std::to_string(m_folder)),
                 2);
        // Its item is gone (small ids also name the recommended sites further down).
        QTreeWidgetItem* gone = tree->findItem(m_docs[1]);
        QVERIFY(!gone || !CTreeDialog::isDocumentItem(gone));
        tree->askYesNo = nullptr;
    }
};

// Points every XDG location at temporary directories before the application exists. It installs a
// recording opener for plain text and Debian packages, points the start-up update check at a
// closed port, and waits for that check to finish. The notices it raised are kept for the first
// test, and only then do the tests run.
int main(int argc, char** argv)
{
    QTemporaryDir config;
    // Settings, mime defaults and the cache go to a temporary config directory, so the user's own
    // files are never read or written.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The desktop of the tests: text/plain opens with a program that records
    // the path it was given; nothing else is set up.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // Cleared so that the choice of opener rests on the mime files written below.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    // xdg-open looks at the desktop's programs only when there is a display;
    // the window itself stays on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("WAYLAND_DISPLAY", "morvia-test-no-display");
    // The recording script writes here, and tests read it back with readText.
    g_openedRecord = data.filePath(QStringLiteral("opened.txt"));
    const QString recorder = data.filePath(QStringLiteral("record-opened.sh"));
    // The script writes its first argument as it came, without a newline, into the record. printf
    // with '%s' leaves any backslashes or percent signs in the path alone.
    writeFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + g_openedRecord.toUtf8() + "'\n");
    // Owner read, write and execute only; execute is needed for the desktop entry to run it.
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(data.path()).mkpath(QStringLiteral("applications"));
    // The entry runs the recorder with the file's local path (%f) for plain text and for Debian
    // packages. NoDisplay keeps it out of menus.
    writeFile(data.filePath(QStringLiteral("applications/morvia-test-opener.desktop")),
              "[Desktop Entry]\nType=Application\nName=Morvia test opener\nExec=" + recorder.toUtf8()
                  + " %f\nMimeType=text/plain;application/vnd.debian.binary-package;\nNoDisplay=true\n");
    // Makes the test opener the default for both types, in the temporary config directory.
    writeFile(config.filePath(QStringLiteral("mimeapps.list")),
              "[Default Applications]\ntext/plain=morvia-test-opener.desktop\n"
              "application/vnd.debian.binary-package=morvia-test-opener.desktop\n");
    qputenv("XDG_CACHE_HOME", config.filePath(QStringLiteral("cache")).toUtf8());
    // The start-up update check asks a port where nothing listens.
    morvia::test::ClosedPort closedPort;
    {
        // Written through QSettings into the temporary config directory before the application
        // starts. The window's settings later read these keys as section "update".
        QSettings settings(QStringLiteral("Morvia"), QStringLiteral("Morvia"));
        settings.setValue(QStringLiteral("update/ReleasePage"), QString::fromStdString(closedPort.url("/download/")));
        settings.setValue(QStringLiteral("update/FileArea"), QString::fromStdString(closedPort.url("/files/")));
    }
    test::useTestBrowser();
    CDosselaApp app(argc, argv);
    // Start-up failure ends the run with status 1 before any test.
    if (!app.initInstance(std::nullopt))
        return 1;
    {
        // Polls every 10 ms for up to 60 seconds until the update check is over. One more pass of
        // events lets the last queued notice arrive before the notices are copied to
        // g_startNotices.
        QSignalSpy notices(app.mainFrame(), &CMainFrame::noticeShown);
        QDeadlineTimer deadline(60000);
        while (app.mainFrame()->updateCheckBusy() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        QCoreApplication::processEvents();
        for (const auto& n : notices)
            g_startNotices << n.at(0).toString();
    }
    GuiTest test;
    // Runs the slots in declaration order, with the command line passed on so Qt Test's own
    // options work.
    return QTest::qExec(&test, argc, argv);
}

#include "GuiTest.moc"
