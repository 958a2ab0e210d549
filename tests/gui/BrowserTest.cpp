// `morvia serve` seen from an ordinary browser: the real program serves the
// demonstration cabinet, and a WebEngine page without the window's "res:"
// handler (as any browser is) loads its folder page. The built-in stylesheets,
// scripts and pictures must arrive from the server itself.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

QVariant evalJs(QWebEnginePage& page, const QString& script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 20000)
        QTest::qWait(20);
    return result;
}

} // namespace

class BrowserTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_base;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        // serve's backup copies stay in the test's folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        const QString cabinet = m_dir.filePath(QStringLiteral("demo.fly"));
        QProcess demo;
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(MORVIA_PROGRAM), {QStringLiteral("make-demo"), cabinet});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);

        m_server.setProcessEnvironment(env);
        m_server.start(QStringLiteral(MORVIA_PROGRAM), {QStringLiteral("serve"), cabinet});
        QVERIFY(m_server.waitForStarted());
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains('\n') && t.elapsed() < 60000) {
            m_server.waitForReadyRead(500);
            out += m_server.readAllStandardOutput();
        }
        const auto match = QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/)"))
                               .match(QString::fromUtf8(out));
        QVERIFY2(match.hasMatch(), out.constData());
        m_base = match.captured(1);
    }

    void cleanupTestCase()
    {
        m_server.terminate();
        QVERIFY(m_server.waitForFinished(30000));
        QCOMPARE(m_server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_server.exitCode(), 0);
    }

    void folderPageHasItsStylesScriptsAndPictures()
    {
        QWebEngineProfile profile; // off the record, no "res:" or "morvia:" handler
        QWebEnginePage page(&profile);
        bool loaded = false;
        connect(&page, &QWebEnginePage::loadFinished, this, [&](bool ok) { loaded = ok; });
        page.load(QUrl(m_base + QStringLiteral("dir/0")));
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 90000);

        // Nothing on the page still points at the window's scheme.
        QCOMPARE(evalJs(page, QStringLiteral("document.documentElement.outerHTML.indexOf('res:')")).toInt(), -1);
        // t0.html applied: the operations bar's top border and the tile layout.
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(page, QStringLiteral("getComputedStyle(document.getElementById('dir_operation')).borderTopStyle"))
                .toString(),
            QStringLiteral("solid"), 20000);
        QCOMPARE(evalJs(page, QStringLiteral("getComputedStyle(document.querySelector('#dir_list .line')).width"))
                     .toString(),
                 QStringLiteral("100px"));
        // search_css.html applied to the search box.
        QCOMPARE(evalJs(page, QStringLiteral("getComputedStyle(document.getElementById('search')).width")).toString(),
                 QStringLiteral("600px"));
        // jquery.js and main.js ran.
        QCOMPARE(evalJs(page, QStringLiteral("typeof jQuery + ' ' + typeof displaySubMenu")).toString(),
                 QStringLiteral("function function"));
        // Every picture arrived and decoded: the folder and document icons.
        QTRY_COMPARE_WITH_TIMEOUT(
            evalJs(page,
                   QStringLiteral("Array.from(document.images).filter(i => !i.complete || i.naturalWidth == 0).length"))
                .toInt(),
            0, 20000);
        QVERIFY(evalJs(page, QStringLiteral("document.images.length")).toInt() >= 2);
        // Pictures the stylesheet names resolve under the server's resources too.
        const QString background =
            evalJs(page, QStringLiteral("getComputedStyle(document.querySelector('a.item')).backgroundImage"))
                .toString();
        QVERIFY2(background.contains(m_base + QStringLiteral("res/nav1_1.gif")), qPrintable(background));
        QCOMPARE(evalJs(page, QStringLiteral(
                                  "(() => { const x = new XMLHttpRequest(); x.open('GET', '/res/nav1_1.gif', false);"
                                  " x.send(); return x.status + ' ' + x.getResponseHeader('Content-Type'); })()"))
                     .toString(),
                 QStringLiteral("200 image/gif"));
        // Folder tiles lead to the server's own pages, not to the private scheme.
        const QString tile =
            evalJs(page, QStringLiteral("document.querySelector('#dir_list a.text').getAttribute('href')")).toString();
        QVERIFY2(tile.startsWith(QLatin1Char('/')), qPrintable(tile));
    }
};

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BrowserTest.moc"
