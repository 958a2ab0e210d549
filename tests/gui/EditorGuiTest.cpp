// Editing documents in the window: real WebEngine views, the built-in editor
// page and the real local server, on the offscreen platform. Every test opens
// a fresh temporary cabinet.

#include "WindowTestSupport.h"
#include "core/backup/CabinetBackup.h"
#include "core/store/Cabinet.h"
#include "core/store/CabinetBlobs.h"
#include "core/store/CabinetFileLock.h"
#include "core/text/Digest.h"
#include "gui/app/CDosselaApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CabinetSession.h"
#include "gui/app/EditCommands.h"
#include "gui/app/LinkCommands.h"
#include "gui/view/CDosselaView.h"
#include "gui/view/EditSession.h"
#include "gui/view/ResSchemeHandler.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace morvia;

namespace {

using test::evalJs;
using test::waitLoaded;

// A JavaScript path to the editor frame's body markup; setEditorBody assigns to it.
const QString kEditorBody = QStringLiteral("document.getElementById('eWebEditor').contentDocument.body.innerHTML");

// The editor's body once it is not empty (or the given text appears).
QString waitEditorBody(CDosselaView* view, const QString& contains = QString())
{
    // Polls every 50 ms for up to 60 seconds, reading only once the view is on the editor page.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        if (view->url().toString().contains(QStringLiteral("WebEditor.htm"))) {
            // The script returns an empty string while the frame or its body is not there yet, so
            // an early poll reads as not ready rather than failing.
            const QString body = evalJs(view, QStringLiteral("(function(){var f=document.getElementById('eWebEditor');"
                                                             "return f&&f.contentDocument&&f.contentDocument.body?"
                                                             "f.contentDocument.body.innerHTML:'';})()"))
                                     .toString();
            // With no text given, any non-empty body ends the wait; otherwise the body must
            // contain the text.
            if (contains.isEmpty() ? !body.isEmpty() : body.contains(contains))
                return body;
        }
        QTest::qWait(50);
    }
    // On timeout the result is a null QString, which callers test with isNull.
    return QString();
}

} // namespace

class EditorGuiTest : public QObject
{
    Q_OBJECT

private:
    // The cast assumes the running application is a CDosselaApp.
    CDosselaApp* app() { return static_cast<CDosselaApp*>(qApp); }
    CMainFrame* frame() { return app()->mainFrame(); }
    Cabinet& cabinet() { return frame()->cabinet(); }
    LinkCommands* commands() { return frame()->commands(); }
    std::string content(int node)
    {
        // Reads the Content column straight from TContent of the frame's open cabinet, or an empty
        // string when there is no row.
        return cabinet()
            .db()
            .runQuery("select Content from TContent where NodeId=" + std::to_string(node))
            .textOr(0, "");
    }
    int scalar(const std::string& sql) { return cabinet().db().runScalar(sql); }
    QAction* action(const QString& text)
    {
        // Returns the first frame action whose text matches exactly, mnemonic markers such as (&S)
        // included, or nullptr.
        for (QAction* a : frame()->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // The document's tab, opened and in edit mode with its editor filled.
    CDosselaView* editDocument(int node, const QString& expected)
    {
        // Opens the tab, waits for its address to end in /node, turns edit mode on and waits for
        // the expected text in the editor; any failed step gives nullptr, which callers check with
        // QVERIFY.
        frame()->openNodePage(node, false);
        CDosselaView* view = frame()->findView(node);
        if (!view || !waitLoaded(view, QStringLiteral("/%1").arg(node)))
            return nullptr;
        commands()->editMode(view);
        if (!view->editMode() || waitEditorBody(view, expected).isNull())
            return nullptr;
        return view;
    }
    void setEditorBody(CDosselaView* view, const QString& html)
    {
        // Encoding the HTML as a one-element JSON array and appending [0] yields a JavaScript
        // string literal with its quotes escaped: <p>a"b</p> becomes ["<p>a\"b</p>"][0]. The
        // trailing "; 1" gives the evaluation a plain result.
        evalJs(view, kEditorBody
                         + QStringLiteral("=%1; 1").arg(
                             QString::fromUtf8(QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact))
                             + QStringLiteral("[0]")));
    }
    // Saves and waits for the notice the save ends with.
    QString saveAndWait(CDosselaView* view)
    {
        // The spy exists before save is called, so a notice emitted during the call is caught too.
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        commands()->save(view);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            // Each round rescans every notice so far. It returns the first success notice (by
            // prefix, since a suffix may follow), the save-error notice, or the read-failure
            // notice. It gives null after 60 seconds.
            for (const auto& n : notices) {
                const QString text = n.at(0).toString();
                if (text.startsWith(QStringLiteral("资料保存成功"))
                    || text.startsWith(QStringLiteral("您当前文档在保存"))
                    || text == QStringLiteral("读取文档信息失败！"))
                    return text;
            }
            QTest::qWait(50);
        }
        return QString();
    }

    // The stored body of a node, read beside the window (which may have
    // opened another cabinet meanwhile).
    std::string storedContent(const QString& path, int node)
    {
        // A separate read-only Cabinet reads the file itself, whatever the frame holds now; the
        // "(not opened)" text makes any comparison fail with a visible reason.
        Cabinet c;
        if (!c.openReadOnly(path.toStdString(), [](const std::string&) {}))
            return "(not opened)";
        return c.contentRow("Content", node).textOr(0, "");
    }

    // Replaced in each init, so every test gets a fresh directory and cabinet file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Index 0 gets a paragraph in init; index 1 starts with no content written.
    int m_docs[2] = {};
    // Counts calls to the quitProgram hook installed in initTestCase.
    int m_quits = 0;

private slots:
    void initTestCase()
    {
        // The start page must have loaded INTRO.html before any test runs.
        CDosselaView* start = frame()->findView(kStartPage);
        QVERIFY(start);
        QVERIFY(waitLoaded(start, QStringLiteral("INTRO.html")));
        // The test program keeps running where the window would end it.
        frame()->quitProgram = [this] { ++m_quits; };
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        QVERIFY(createCabinetFile(path.toStdString()));
        {
            Cabinet c;
            QVERIFY(c.open(path.toStdString(), [](const std::string&) {}));
            NewNode n;
            n.title = "资料甲";
            // Both nodes are made with only a title set.
            m_docs[0] = c.newNode(n);
            n.title = "资料乙";
            m_docs[1] = c.newNode(n);
            c.writeContent(m_docs[0], "<p id=\"first\">第一段 text</p>", "");
        }
        QVERIFY(app()->openCabinet(path));
        CDosselaView* dir = frame()->findView(kDirectoryPage);
        QVERIFY(dir);
        // The directory page must reach /dir/0 before the test body starts.
        QVERIFY(waitLoaded(dir, QStringLiteral("/dir/0")));
    }

    void cleanup()
    {
        // Every hook a test may replace is cleared, so the next test starts with the defaults.
        commands()->askYesNo = nullptr;
        commands()->edit()->askMoveFile = nullptr;
        commands()->edit()->chooseFiles = nullptr;
        commands()->edit()->askSaveOrDiscard = nullptr;
        // Every tab except the start page is closed without questions, then a short wait lets the
        // closing events run.
        for (CDosselaView* v : frame()->views())
            if (v->pageCode() != kStartPage)
                frame()->closeViewNow(v);
        QTest::qWait(50);
    }

    void commandsFollowEditMode()
    {
        // (command text, enabled while browsing a document, enabled while editing it)
        const struct
        {
            const char* text;
            bool browsing;
            bool editing;
        } rules[] = {
            {"打开/关闭编辑模式", true, true},
            {"保存(&S)", true, true},
            {"添加到资料", true, true},
            {"刷新", true, false},
            {"高亮", true, false},
            {"mht文件...", true, false},
        };
        frame()->openNodePage(m_docs[0], false);
        CDosselaView* view = frame()->findView(m_docs[0]);
        QVERIFY(waitLoaded(view, QStringLiteral("/%1").arg(m_docs[0])));
        // The actions are checked only once the new tab is the active view.
        QTRY_COMPARE_WITH_TIMEOUT(frame()->activeView(), view, 10000);
        for (const auto& r : rules) {
            QAction* a = action(QString::fromUtf8(r.text));
            QVERIFY2(a, r.text);
            // QTRY allows the enabled state to catch up, for up to 5 seconds per action.
            QTRY_VERIFY2_WITH_TIMEOUT(a->isEnabled() == r.browsing, r.text, 5000);
        }
        QVERIFY(!action(QStringLiteral("打开/关闭编辑模式"))->isChecked());

        // The page's own link turns edit mode on, as 208 does.
        view->noteUserAction();
        // Marked as a user action just before the page navigates to morvia:doedit.
        evalJs(view, QStringLiteral("location.href='morvia:doedit'; 1"));
        QTRY_VERIFY_WITH_TIMEOUT(view->editMode(), 10000);
        QVERIFY(!waitEditorBody(view, QStringLiteral("第一段")).isNull());
        for (const auto& r : rules)
            QVERIFY2(action(QString::fromUtf8(r.text))->isEnabled() == r.editing, r.text);
        QVERIFY(action(QStringLiteral("打开/关闭编辑模式"))->isChecked());

        // Leaving without saving shows the stored document again.
        QStringList questions;
        // Answering no to the save question; every question is recorded so the test can check
        // exactly one was asked.
        commands()->askYesNo = [&](const QString& q) {
            questions << q;
            return false;
        };
        setEditorBody(view, QStringLiteral("<p>not kept</p>"));
        // A second editMode call leaves edit mode, which asks the question first.
        commands()->editMode(view);
        QCOMPARE(questions, QStringList{QStringLiteral("是否保存编辑过的资料？")});
        QVERIFY(!view->editMode());
        QVERIFY(waitLoaded(view, QStringLiteral("/%1").arg(m_docs[0])));
        // The stored body is unchanged; its Chinese text is kept as hexadecimal character
        // references.
        QCOMPARE(QString::fromStdString(content(m_docs[0])),
                 QStringLiteral("<p id=\"first\">&#x7B2C;&#x4E00;&#x6BB5; text</p>"));
        for (const auto& r : rules)
            QVERIFY2(action(QString::fromUtf8(r.text))->isEnabled() == r.browsing, r.text);
    }

    void editSaveAndShow()
    {
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        setEditorBody(view, QStringLiteral("<p>改过的 <b>内容</b></p>"));
        // The exact success notice, with no suffix, means every picture was handled.
        QCOMPARE(saveAndWait(view), QStringLiteral("资料保存成功！"));
        QVERIFY(waitLoaded(view, QStringLiteral("/%1").arg(m_docs[0])));
        QVERIFY(!view->editMode());
        // The markup is kept as typed, while the non-ASCII text is stored as character references.
        QCOMPARE(QString::fromStdString(content(m_docs[0])),
                 QStringLiteral("<p>&#x6539;&#x8FC7;&#x7684; <b>&#x5185;&#x5BB9;</b></p>"));
        // The page's TContent element shows the text decoded again, within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(view, QStringLiteral("document.getElementById('TContent').innerHTML"))
                                     .toString()
                                     .contains(QStringLiteral("改过的 <b>内容</b>")),
                                 20000);
        // After the save the progress pane reads 100% followed by 81 bar characters.
        QCOMPARE(frame()->progressPane()->text(), QStringLiteral("100%") + QString(81, QLatin1Char('|')));
    }

    void unchangedDocumentKeepsItsBytes()
    {
        // The length 13 is given outright: the 8-byte PNG signature plus the 5 bytes of "bytes".
        const std::string digest = storeImage(cabinet(), m_docs[1], std::string("\x89PNG\r\n\x1a\nbytes", 13), ".png");
        // Text the browser would write differently (quotes, entities, a table without tbody).
        const std::string body = "<p>&quot;quotes&quot; &copy; <font color=red>old</font></p>"
                                 "<table><tr><td>x</td></tr></table><img src=\"/img/"
                                 + digest + ".png\">";
        // The body and a link field holding the digest followed by a bar are written directly,
        // with one picture record behind them.
        cabinet().updateContent(m_docs[1], body, digest + "|");
        CDosselaView* view = editDocument(m_docs[1], QStringLiteral("old"));
        QVERIFY(view);
        QCOMPARE(saveAndWait(view), QStringLiteral("资料保存成功！"));
        // Saving an untouched editor must leave the stored body byte for byte as it was, and must
        // not add a second picture record.
        QCOMPARE(content(m_docs[1]), body);
        QCOMPARE(scalar("select count(*) from TImages"), 1);
    }

    void hostileBodyRunsNoCommand()
    {
        // Stored as an older cabinet might hold it, past every filter.
        cabinet().db().runStatement("update TContent set Content=? where NodeId=?",
                                    {SqlValue::raw("<p>evil</p><img src=x onerror=\"top.location='morvia:del:"
                                                   + std::to_string(m_docs[1]) + "'\">"),
                                     SqlValue(m_docs[0])});
        frame()->openNodePage(m_docs[0], false);
        CDosselaView* view = frame()->findView(m_docs[0]);
        QVERIFY(waitLoaded(view, QStringLiteral("/%1").arg(m_docs[0])));
        // Both counts at zero mean no morvia command reached the view at all, neither run nor
        // refused.
        QSignalSpy commandsRun(view, &CDosselaView::commandRun);
        QSignalSpy refused(view, &CDosselaView::commandRefused);
        commands()->editMode(view);
        QVERIFY(!waitEditorBody(view, QStringLiteral("evil")).isNull());
        // What a paste may bring goes in unfiltered; the editor's frame runs no script.
        view->noteUserAction();
        // Inserted straight through the edit session, both as a failing picture handler and as a
        // script tag.
        view->editSession()->insertHtml(QStringLiteral("<img src=y onerror=\"top.location='morvia:del:%1'\">"
                                                       "<script>top.location='morvia:del:%1'</script>")
                                            .arg(m_docs[1]));
        // The pasted picture has failed to load in the editor's frame: its
        // handler, had it run, has asked by now.
        QVERIFY(!waitEditorBody(view, QStringLiteral("src=\"y\"")).isNull());
        // Waits until the editor frame's document has stopped changing before counting.
        QVERIFY(test::waitPageSettled(view, QStringLiteral("document.getElementById('eWebEditor').contentDocument")));
        QCOMPARE(commandsRun.count(), 0);
        QCOMPARE(refused.count(), 0);
        // The second document still has its tree row.
        QCOMPARE(scalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[1])), 1);
        QVERIFY(view->url().toString().contains(QStringLiteral("WebEditor.htm")));
    }

    void picturesFromPasteAndBatch()
    {
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        // A 40 by 30 red image on the clipboard is pasted as a data URL.
        QApplication::clipboard()->setImage(image);
        commands()->pasteClipboard(view);
        QVERIFY(!waitEditorBody(view, QStringLiteral("data:image/png;base64,")).isNull());

        QImage other(20, 20, QImage::Format_RGB32);
        other.fill(QColor(10, 200, 10));
        const QString file = m_dir->filePath(QStringLiteral("批量 1.png"));
        QVERIFY(other.save(file, "PNG"));
        // The hook stands in for the file dialog and returns the one saved file.
        commands()->edit()->chooseFiles = [&](const QString&, const QString&) { return QStringList{file}; };
        view->noteUserAction();
        // Marked as a user action, then the page's own batch-picture link is clicked.
        evalJs(view, QStringLiteral("document.querySelector('a[href=\"morvia:batchimage\"]').click(); 1"));
        // The file name shows in the editor body percent-encoded as UTF-8.
        QVERIFY(!waitEditorBody(view, QStringLiteral("%E6%89%B9%E9%87%8F%201.png")).isNull());
        // The picture from the file shows in the editor.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(view, QStringLiteral("(function(){var i=document.getElementById('eWebEditor')"
                                                             ".contentDocument.querySelectorAll('img');"
                                                             "return i.length==2&&i[1].naturalWidth==20;})()"))
                                     .toBool(),
                                 20000);

        QCOMPARE(saveAndWait(view), QStringLiteral("资料保存成功！"));
        // Saving stores both pictures as .png records and leaves no data: or file: address in the
        // body; exactly one TContent row has a non-empty Link.
        QCOMPARE(scalar("select count(*) from TImages where FileType='.png'"), 2);
        const std::string body = content(m_docs[0]);
        QVERIFY2(body.find("data:") == std::string::npos && body.find("file:") == std::string::npos, body.c_str());
        QCOMPARE(scalar("select count(*) from TContent where Link<>''"), 1);
    }

    // A page copied in a browser from a file keeps relative picture
    // addresses; the copied page's address travels beside the HTML.
    void pastedPageKeepsItsPictures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<bool>("base");
        QTest::addColumn<QString>("notice");
        const QString saved = QStringLiteral("资料保存成功！");
        // Columns: the clipboard format carrying the page's address, whether it is UTF-16, whether
        // the HTML carries its own base element, and the expected notice. With no address, the
        // relative picture cannot be found, and the notice reports one picture kept at its old
        // address.
        QTest::newRow("chromium") << QStringLiteral("chromium/x-source-url") << false << false << saved;
        QTest::newRow("firefox") << QStringLiteral("text/x-moz-url-priv") << true << false << saved;
        QTest::newRow("own base") << QString() << false << true << saved;
        QTest::newRow("no address") << QString() << false << false
                                    << QStringLiteral("资料保存成功！其中1张图片未能保存，保留了原地址。");
    }

    void pastedPageKeepsItsPictures()
    {
        QFETCH(QString, format);
        QFETCH(bool, utf16);
        QFETCH(bool, base);
        QFETCH(QString, notice);
        // page_files/node.png lies beside where page.html would be, so the relative address
        // resolves against either the copied address or the base element.
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("page_files")));
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(20, 40, 220));
        QVERIFY(image.save(m_dir->filePath(QStringLiteral("page_files/node.png")), "PNG"));
        const QString page = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("page.html"))).toString();

        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        setEditorBody(view, QStringLiteral("<p>before</p>"));
        // setMimeData hands this object to the clipboard, which owns it from then on.
        auto* data = new QMimeData;
        QString html = QStringLiteral("<meta charset=\"utf-8\"><p>copied <img src=\"page_files/node.png\"></p>");
        if (base)
            html.prepend(QStringLiteral("<base href=\"%1\">").arg(QUrl::fromLocalFile(m_dir->path() + "/").toString()));
        data->setHtml(html);
        if (!format.isEmpty())
            data->setData(format, utf16 ? QByteArray(reinterpret_cast<const char*>((page + "\n页面").utf16()),
                                                     (page.size() + 3) * 2)
                                        : page.toUtf8());
        QApplication::clipboard()->setMimeData(data);

        // The caret goes into the editor's text, as a click there puts it.
        evalJs(view, QStringLiteral("doPaste(); 1"));
        view->setFocus();
        // Keys go to the focus proxy when the view has one, since that widget takes the keyboard.
        QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
        QTRY_VERIFY_WITH_TIMEOUT(keys->hasFocus(), 10000);
        QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!waitEditorBody(view, QStringLiteral("copied")).isNull());

        // On success exactly one picture record is added and the body uses /img/ with no file:
        // address; otherwise the count is unchanged.
        const int before = scalar("select count(*) from TImages");
        QCOMPARE(saveAndWait(view), notice);
        const std::string body = content(m_docs[0]);
        if (notice == QStringLiteral("资料保存成功！")) {
            QCOMPARE(scalar("select count(*) from TImages"), before + 1);
            QVERIFY2(body.find("/img/") != std::string::npos && body.find("file:") == std::string::npos, body.c_str());
        } else {
            QCOMPARE(scalar("select count(*) from TImages"), before);
        }
    }

    void droppedFilesBecomeLinks()
    {
        const QString file = m_dir->filePath(QStringLiteral("notes.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("notes");
        f.close();
        // Sends a drag-enter and then a drop carrying the file's URL to the focus proxy at (50,
        // 50).
        auto drop = [&](CDosselaView* view) {
            QWidget* target = view->focusProxy();
            QVERIFY(target);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &dropEvent);
        };
        // Outside edit mode: the notice, and the page stays.
        frame()->openNodePage(m_docs[1], false);
        CDosselaView* page = frame()->findView(m_docs[1]);
        QVERIFY(waitLoaded(page, QStringLiteral("/%1").arg(m_docs[1])));
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        // With no load started, the drop did not send the page to the file.
        QSignalSpy pageLoads(page, &QWebEngineView::loadStarted);
        drop(page);
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 10000);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("只有在编辑模式下才可以使用拖拽插入外部文件链接！"));
        // The notice comes from the handler that keeps the drop from the page.
        QCOMPARE(pageLoads.count(), 0);
        QVERIFY(page->url().toString().endsWith(QStringLiteral("/%1").arg(m_docs[1])));

        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        drop(view);
        const QString body = waitEditorBody(view, QStringLiteral("morvia:file:"));
        // The link is morvia:file: plus the path percent-encoded, with / - . _ ~ ( and ) left as
        // they are.
        QVERIFY2(body.contains(QStringLiteral("href=\"morvia:file:%1\"")
                                   .arg(QString::fromUtf8(QUrl::toPercentEncoding(file, "/-._~()")))),
                 qPrintable(body));
        QVERIFY(view->url().toString().contains(QStringLiteral("WebEditor.htm")));
        // Saved and moved into the attachment folder next to the cabinet.
        commands()->edit()->askMoveFile = [](const QString&) { return FileMoveChoice{FileMoveAnswer::Move, false}; };
        QCOMPARE(saveAndWait(view), QStringLiteral("资料保存成功！"));
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("attachment/notes.txt"))));
        QVERIFY(!QFile::exists(file));
        // The stored link is relative to the cabinet and uses a backslash: attachment\notes.txt.
        QVERIFY(QString::fromStdString(content(m_docs[0]))
                    .contains(QStringLiteral("href=\"morvia:file:attachment\\notes.txt\"")));
    }

    void failedSaveKeepsTheEdits()
    {
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString file = m_dir->filePath(QStringLiteral("p.png"));
        QVERIFY(image.save(file, "PNG"));
        setEditorBody(view, QStringLiteral("<p>typed and not lost</p><img src=\"%1\">")
                                .arg(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)));
        // A trigger makes every insert into TImages abort, so saving the local picture fails.
        cabinet().db().runStatement(
            "create trigger refuse before insert on TImages begin select raise(abort, 'no'); end");
        // The notice is shown when the save has ended, after the view chose to stay in edit mode.
        QCOMPARE(saveAndWait(view),
                 QStringLiteral("您当前文档在保存的过程中出现错误，这些数据是没有被保存到资料柜中的。"));
        // After the failure the tab stays on the editor with its typed text and design mode back
        // on.
        QVERIFY(view->editMode());
        QVERIFY(view->url().toString().contains(QStringLiteral("WebEditor.htm")));
        QVERIFY(waitEditorBody(view).contains(QStringLiteral("typed and not lost")));
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(view, QStringLiteral("document.getElementById('eWebEditor').contentDocument.designMode")).toString(),
            QStringLiteral("on"), 10000);
        // The stored body is still the one written in init.
        QCOMPARE(QString::fromStdString(content(m_docs[0])),
                 QStringLiteral("<p id=\"first\">&#x7B2C;&#x4E00;&#x6BB5; text</p>"));
        // The trigger is removed only when every check above has passed; init opens a fresh
        // cabinet for the next test anyway.
        cabinet().db().runStatement("drop trigger refuse");
    }

    void closingAsksAndSaves()
    {
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        setEditorBody(view, QStringLiteral("<p>saved on close</p>"));
        QStringList questions;
        // Answering yes, so the close saves first.
        commands()->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        // The guarded pointer turns null once the view is deleted, which ends the wait of up to 60
        // seconds.
        QPointer<CDosselaView> guarded(view);
        frame()->closeView(view);
        QTRY_VERIFY_WITH_TIMEOUT(guarded.isNull(), 60000);
        QCOMPARE(questions, QStringList{QStringLiteral("是否保存编辑过的资料？")});
        // ASCII-only text is stored with no character references.
        QCOMPARE(content(m_docs[0]), std::string("<p>saved on close</p>"));
    }

    // Every way the program ends, or the cabinet is replaced, asks about the
    // edits of a tab in edit mode; each answer is checked against the file.
    void endingAsksAboutUnsavedEdits_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("answer");
        // Five ways times three answers make fifteen rows.
        const char* ways[] = {"退出", "关闭窗口", "停止信号", "打开其他资料柜", "注销"};
        const struct
        {
            const char* name;
            QMessageBox::StandardButton button;
        } answers[] = {{"是", QMessageBox::Yes}, {"否", QMessageBox::No}, {"取消", QMessageBox::Cancel}};
        for (const char* way : ways)
            for (const auto& a : answers)
                QTest::addRow("%s, %s", way, a.name) << QString::fromUtf8(way) << int(a.button);
        // A logout that may not ask saves rather than loses.
        QTest::addRow("注销, 不能询问") << QStringLiteral("注销不能询问") << int(QMessageBox::NoButton);
    }

    void endingAsksAboutUnsavedEdits()
    {
        QFETCH(QString, way);
        QFETCH(int, answer);
        // The cabinet file made by init for this test.
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        const QString other = m_dir->filePath(QStringLiteral("other.fly"));
        QVERIFY(createCabinetFile(other.toStdString()));
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        setEditorBody(view, QStringLiteral("<p>最后的修改</p>"));
        QStringList questions;
        commands()->edit()->askSaveOrDiscard = [&](const QString& q) {
            questions << q;
            return QMessageBox::StandardButton(answer);
        };
        m_quits = 0;
        // Only opening another cabinet and ending the session report at once; the other ways end
        // through quitProgram, counted in m_quits.
        std::optional<bool> wentOn; // for the ways that answer at once
        if (way == QStringLiteral("退出")) {
            QAction* exit = action(QStringLiteral("退出(&X)"));
            QVERIFY(exit);
            exit->trigger(); // the tray menu's 退出 is this action too
        } else if (way == QStringLiteral("关闭窗口")) {
            QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // without a tray, closing ends the program
            frame()->close();
        } else if (way == QStringLiteral("停止信号")) {
            app()->watchStopSignals(); // the test framework's crash handler took them over
            QVERIFY(::raise(SIGTERM) == 0);
        } else if (way == QStringLiteral("打开其他资料柜")) {
            wentOn = app()->openCabinet(other);
        } else {
            // The argument is true only for the plain 注销 rows.
            wentOn = frame()->endSession(way == QStringLiteral("注销"));
        }

        if (answer == QMessageBox::NoButton) {
            QVERIFY(questions.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 30000);
            QCOMPARE(questions.first(), QStringLiteral("是否保存编辑过的资料？"));
        }
        // Any answer but Cancel lets the ending go on.
        const bool goesOn = answer != QMessageBox::Cancel;
        if (wentOn)
            QCOMPARE(*wentOn, goesOn);
        else if (goesOn)
            QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 30000);
        else
            QCOMPARE(m_quits, 0); // the question was answered: the end would have followed at once
        // The frame holds the other cabinet only when it was opened and not cancelled.
        QCOMPARE(frame()->cabinet().path() == other.toStdString(), way == QStringLiteral("打开其他资料柜") && goesOn);

        // Yes and the no-question logout both save; the file is read apart from the frame, which
        // may hold the other cabinet by now.
        const bool saved = answer == QMessageBox::Yes || answer == QMessageBox::NoButton;
        QCOMPARE(QString::fromStdString(storedContent(path, m_docs[0])),
                 saved ? QStringLiteral("<p>&#x6700;&#x540E;&#x7684;&#x4FEE;&#x6539;</p>")
                       : QStringLiteral("<p id=\"first\">&#x7B2C;&#x4E00;&#x6BB5; text</p>"));
        // Cancelled: the edits are still in the editor.
        if (!goesOn) {
            // Cancelled: the edits are still in the editor.
            QVERIFY(view->editMode());
            QVERIFY(!waitEditorBody(view, QStringLiteral("最后的修改")).isNull());
        }
    }

    void copiesOnOpenAndRestore()
    {
        CabinetSession* session = frame()->cabinetSession();
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        // The backup folder is derived from the cabinet path and the application's settings.
        const std::string folder = backupFolderFor(path.toStdString(), app()->settings());
        // Opening made the day's copy, on a thread of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!listBackups(folder).empty(), 30000);
        // Exactly one copy exists after the open.
        QCOMPARE(listBackups(folder).size(), size_t(1));
        NewNode n;
        n.title = "备份之后";
        // A node added after the copy must be gone once the copy is restored.
        const int later = cabinet().newNode(n);

        QStringList questions, messages;
        session->askYesNo = [&](const QString& q) {
            questions << q;
            return true;
        };
        session->tell = [&](const QString& m) { messages << m; };
        session->chooseBackup = [](const std::vector<BackupEntry>& copies) {
            // Picks the first listed copy.
            return QString::fromStdString(copies.front().path);
        };
        session->restoreFromBackup();
        // The hooks are cleared at once, so later code uses the defaults.
        session->askYesNo = nullptr;
        session->tell = nullptr;
        session->chooseBackup = nullptr;
        // One confirmation and one report, checked by their opening words.
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().startsWith(QStringLiteral("用 ")), qPrintable(questions.first()));
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(QStringLiteral("已用 ")), qPrintable(messages.first()));

        // The same file, opened again, as the copy had it.
        QVERIFY(cabinet().isOpen());
        QCOMPARE(QString::fromStdString(cabinet().path()), path);
        QCOMPARE(scalar("select count(*) from TTree where NodeId=" + std::to_string(later)), 0);
        QCOMPARE(scalar("select count(*) from TTree where NodeId=" + std::to_string(m_docs[0])), 1);
        // What it held before is a copy of its own: the restore can be undone.
        const std::vector<BackupEntry> copies = listBackups(folder);
        const auto before =
            std::find_if(copies.begin(), copies.end(), [](const BackupEntry& e) { return e.beforeRestore; });
        QVERIFY(before != copies.end());
        Cabinet kept;
        QVERIFY(kept.openReadOnly(before->path, [](const std::string&) {}));
        QCOMPARE(kept.db().runScalar("select count(*) from TTree where NodeId=" + std::to_string(later)), 1);
    }

    void secondStartHandsItsCabinetOver()
    {
        const QString other = m_dir->filePath(QStringLiteral("other.fly"));
        QVERIFY(createCabinetFile(other.toStdString()));
        QProcess second;
        second.setWorkingDirectory(m_dir->path());
        // The program's binary starts inside the temporary directory with a relative cabinet name.
        second.start(QStringLiteral(MORVIA_BINARY), {QStringLiteral("other.fly")});
        // This window answers from its event loop, which runs while waiting.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // On failure the second process's standard error is shown.
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
        // This window opened it (the relative name was made whole by the second start).
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(cabinet().path()), other, 30000);
        // The session reports the same full path as the cabinet.
        QCOMPARE(frame()->cabinetSession()->cabinetPath(), other);
    }

    void cabinetInUseOpensOnlyForReading()
    {
        const QString path = m_dir->filePath(QStringLiteral("test.fly"));
        const QString other = m_dir->filePath(QStringLiteral("other.fly"));
        QVERIFY(createCabinetFile(other.toStdString()));
        CabinetFileLock anotherProgram; // a descriptor of its own conflicts as another program's would
        // Taking the lock here must succeed before the open is tried.
        QCOMPARE(anotherProgram.take(other.toStdString()), CabinetFileLock::Outcome::Taken);
        CabinetSession* session = frame()->cabinetSession();
        QStringList questions;
        bool readOnly = false;
        // The hook answers with readOnly: false refuses the read-only open, true accepts it.
        session->askYesNo = [&](const QString& q) {
            questions << q;
            return readOnly;
        };
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        // Refused: the cabinet open before stays open and writable.
        QVERIFY(!app()->openCabinet(other));
        // The refusal asks once and then shows the in-use notice, leaving the earlier cabinet open
        // and writable.
        QCOMPARE(questions,
                 QStringList{QStringLiteral("是否以只读方式打开资料柜“other.fly”？只读时可以阅读和搜索，不能修改。")});
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 10000);
        QCOMPARE(notices.first().at(0).toString(),
                 QStringLiteral("资料柜“other.fly”正被另一个程序写入，不能同时打开两次。"));
        QCOMPARE(QString::fromStdString(cabinet().path()), path);
        QVERIFY(!cabinet().isReadOnly());
        // Accepted: opened for reading beside the writer.
        readOnly = true;
        QVERIFY(app()->openCabinet(other));
        session->askYesNo = nullptr;
        // The second open asked again, making two questions in total.
        QCOMPARE(questions.size(), 2);
        QCOMPARE(QString::fromStdString(cabinet().path()), other);
        QVERIFY(cabinet().isReadOnly());
    }

    void saveShortcutSavesInTheEditor()
    {
        CDosselaView* view = editDocument(m_docs[0], QStringLiteral("第一段"));
        QVERIFY(view);
        setEditorBody(view, QStringLiteral("<p>keyboard</p>"));
        QSignalSpy notices(frame(), &CMainFrame::noticeShown);
        view->setFocus();
        QWidget* keys = view->focusProxy() ? view->focusProxy() : view;
        QTRY_VERIFY_WITH_TIMEOUT(keys->hasFocus(), 10000);
        // Ctrl+S goes to the widget holding the keyboard focus, not through the command object.
        QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), 30000);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("资料保存成功！"));
        // The one notice is the success notice, and the body is stored as typed.
        QCOMPARE(content(m_docs[0]), std::string("<p>keyboard</p>"));
    }

    void addToCabinetPastesTheSelection()
    {
        frame()->openNodePage(m_docs[0], false);
        CDosselaView* view = frame()->findView(m_docs[0]);
        QVERIFY(waitLoaded(view, QStringLiteral("/%1").arg(m_docs[0])));
        // The title must show before the selection is made, so the page has finished building.
        QTRY_VERIFY_WITH_TIMEOUT(view->title() == QStringLiteral("资料甲"), 20000);
        // Selects the whole first paragraph.
        evalJs(view, QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('first')); 1"));
        const int before = scalar("select max(NodeId) from TTree");
        view->setFocus();
        commands()->addToCabinet(view);
        // A new node is found as the tree's maximum NodeId growing beyond the value before.
        QTRY_VERIFY_WITH_TIMEOUT(scalar("select max(NodeId) from TTree") > before, 20000);
        const int created = scalar("select max(NodeId) from TTree");
        // The new node takes the source document's title.
        QCOMPARE(
            QString::fromStdString(
                cabinet().db().runQuery("select Title from TTree where NodeId=" + std::to_string(created)).stringOr(0)),
            QStringLiteral("资料甲"));
        CDosselaView* added = frame()->findView(created);
        QVERIFY(added);
        // The new node's tab opens in edit mode with the selected text in its editor.
        QVERIFY(added->editMode());
        QVERIFY(!waitEditorBody(added, QStringLiteral("第一段")).isNull());
    }
};

int main(int argc, char** argv)
{
    return test::runWindowTests<EditorGuiTest>(argc, argv);
}

#include "EditorGuiTest.moc"
