// The capture dialog, the desktop portal client and the page renderer, on the
// platform the test runs under (X11 through Xvfb, or Qt's offscreen one).
// The dialog works on a real grab of a window painted in known colours; the
// portal client talks to a fake portal on a private bus; the renderer draws
// real pages of the real local server in a real browser view.

#include "ImageCompare.h"
#include "WindowTestSupport.h"
#include "core/workspace/Startup.h"
#include "core/workspace/Workspace.h"
#include "gui/capture/CCreateHTMLImage.h"
#include "gui/capture/CScreenDlg.h"
#include "gui/capture/CVTCreateHTMLImage.h"
#include "gui/capture/ScreenshotPortal.h"
#include "gui/view/ResSchemeHandler.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvia;

namespace {

// Pure red, green, blue and yellow; ColourBoard paints them, and grabbed pixels are compared with
// them either exactly or within sameColour's tolerance.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0);
// init puts this text on the clipboard before each test, so a test that expects nothing to be
// copied can check that the text is still there and that no image is.
const QString kSentinel = QStringLiteral("capture test sentinel");

// A frameless window over the whole primary screen: red, green, blue and
// yellow quarters (top left, top right, bottom left, bottom right).
class ColourBoard : public QWidget
{
public:
    // The board covers the primary screen's geometry, so its widget coordinates are screen
    // coordinates; colourAt and the probes in initTestCase rely on this.
    ColourBoard()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    // Predicts the board's colour at a point using the same integer halving as paintEvent; on a
    // 1024x768 screen, (512, 383) is right of the middle but not below it, so it is green.
    static QColor colourAt(QPoint p, QSize screen)
    {
        const bool right = p.x() >= screen.width() / 2, bottom = p.y() >= screen.height() / 2;
        return bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Integer halves; the right and bottom quarters take the remainder, so an odd width of
        // 1025 gives a red quarter 512 wide and a green one 513 wide that starts at 512, matching
        // colourAt's comparison.
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, kRed);
        p.fillRect(w, 0, width() - w, h, kGreen);
        p.fillRect(0, h, w, height() - h, kBlue);
        p.fillRect(w, h, width() - w, height() - h, kYellow);
    }
};

// A move without a button, delivered to the widget itself (QTest would move
// the real pointer for it).
void hover(QWidget* w, QPoint at)
{
    // The global position is derived from the widget, so local and screen coordinates agree; with
    // no button held, the dialog treats the event as a hover.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Hovers at the start first so the dialog already knows the pointer's place before the press, then
// moves through the midpoint to the end and releases there.
void drag(QWidget* w, QPoint from, QPoint to)
{
    hover(w, from);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// What a person's double click delivers: a click, then the double click.
void doubleClick(QWidget* w, QPoint at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    // The final release leaves the button up, as after a real double click.
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

QImage clipboardImage()
{
    // Gives a null image when the clipboard holds no image, which the tests use to tell that
    // nothing was copied.
    return QGuiApplication::clipboard()->image();
}

// Compares red, green and blue separately and ignores alpha; with the default tolerance of 2,
// (253, 0, 0) matches red, and with a tolerance of 0 it does not.
bool sameColour(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Formats a colour as "(r, g, b)" for failure messages.
QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The colour of stripe `i` of the test page: every stripe differs from its
// neighbours, from the bands and from white.
QColor stripeColour(int i)
{
    // Example: stripe 0 is (30, 220, 60) and stripe 3 is (51, 187, 171); the moduli keep red
    // within 30..229, green within 41..220 and blue within 60..209.
    return QColor(30 + (i * 7) % 200, 220 - (i * 11) % 180, 60 + (i * 37) % 150);
}

using test::evalJs;

// The portal tests run only when this variable is exactly "1"; in every other case they skip.
bool privateBus()
{
    return qEnvironmentVariable("MORVIA_TEST_PRIVATE_BUS") == QLatin1String("1");
}

} // namespace

// QtTest runs the slots in declaration order. initTestCase builds the state they share: the screen
// copy for the dialog tests, and the workspace, profile, view and pages for the renderer tests,
// which all reuse one view.
class CaptureTest : public QObject
{
    Q_OBJECT

private:
    // Shown in initTestCase and in entryPointGrabsTheScreen, and hidden at other times so the
    // dialog tests have the screen to themselves.
    std::unique_ptr<ColourBoard> m_board;
    // A grab taken once the board was on screen; every dialog test builds its dialog from it, so
    // expected pixels follow ColourBoard::colourAt. Its size is in device pixels.
    QImage m_copy;
    QSize m_screen;

    // The local server and its cabinet for the renderer.
    QTemporaryDir m_dir;
    std::unique_ptr<Workspace> m_workspace;
    // The profile is parented to the test object; the view has no parent and is deleted in
    // cleanupTestCase.
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    // Cabinet node ids returned by addPage; m_pages maps each id to the HTML given to the view,
    // and m_longHeight is the long page's height, used by longPictureFault.
    int m_longPage = 0;
    int m_shortPage = 0;
    QHash<int, QString> m_pages;
    int m_longHeight = 0;

    // The fake portal process, started per test by startPortal and stopped by cleanup; it is null
    // whenever no portal runs.
    std::unique_ptr<QProcess> m_portal;

    // Starts the program named by FAKE_PORTAL with its error output forwarded, then polls standard
    // output every 20 ms for up to 30 s for a "ready" line. Returns false if the program does not
    // start, exits first, or never says ready.
    bool startPortal(const QStringList& args)
    {
        m_portal = std::make_unique<QProcess>();
        m_portal->setProgram(QStringLiteral(FAKE_PORTAL));
        m_portal->setArguments(args);
        m_portal->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portal->start();
        if (!m_portal->waitForStarted(30000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (m_portal->canReadLine() && m_portal->readLine().trimmed() == "ready")
                return true;
            if (m_portal->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return false;
    }
    // Asks the process to terminate and kills it if it has not finished within 10 s; the reset
    // leaves m_portal null, so calling this again, or with no portal, does nothing.
    void stopPortal()
    {
        if (!m_portal)
            return;
        m_portal->terminate();
        if (!m_portal->waitForFinished(10000))
            m_portal->kill();
        m_portal->waitForFinished(10000);
        m_portal.reset();
    }

    // A page whose body is an absolutely placed column over the whole page:
    // a red top band, 50-pixel stripes coloured by index, a blue bottom band.
    // A cabinet document keeps its body inside its own box, so the page is
    // shown as it stands, at the document's address.
    int addPage(const char* title, int height)
    {
        // The cabinet node supplies only the id that the page's address is built from; the HTML
        // itself is kept in m_pages.
        NewNode n;
        n.title = title;
        const int id = m_workspace->cabinet().newNode(n);
        // An absolute column at the top left, as wide as the page and given a z-index, so it is
        // drawn over anything else and the page's scroll height equals `height`.
        std::string body = "<div style=\"position:absolute;left:0;top:0;width:100%;height:" + std::to_string(height)
                           + "px;z-index:1000;background:white\">";
        body += "<div style=\"height:100px;background:rgb(255,0,0)\"></div>";
        // The long page of 1920 px gets (1920-200)/50 = 34 stripes; the short page of 300 px gets
        // 2.
        const int stripes = (height - 200) / 50;
        for (int i = 0; i < stripes; ++i) {
            const QColor c = stripeColour(i);
            body += "<div style=\"height:50px;background:rgb(" + std::to_string(c.red()) + ","
                    + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")\"></div>";
        }
        // The bottom band takes the remainder, so it is 100 to 149 px high: 1920-100-1700 = 120 px
        // for the long page and 300-100-100 = 100 px for the short one.
        body += "<div style=\"height:" + std::to_string(height - 100 - stripes * 50)
                + "px;background:rgb(0,0,255)\"></div></div>";
        m_pages[id] = QStringLiteral("<html><head><title>%1</title></head><body>").arg(QLatin1String(title))
                      + QString::fromStdString(body) + QStringLiteral("</body></html>");
        return id;
    }

    bool load(QWebEngineView* view, int id)
    {
        // Loading the HTML with the document's server address as its base gives the page that
        // address as its origin.
        const QUrl url(QString::fromStdString(m_workspace->pageUrl(PageRoute::Document, id)));
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        view->setHtml(m_pages.value(id), url);
        // Waits up to 90 s; the isEmpty check accepts a signal that arrived before the wait began.
        // The load's ok flag is not looked at.
        if (!loaded.wait(90000) && loaded.isEmpty()) {
            qWarning("the page %s did not load within 90 s", qPrintable(url.toString()));
            return false;
        }
        return true;
    }

    // Shows a page of the cabinet scrolled to its top; `marker` is the colour
    // its row 250 shows, so that a frame of the page shown before is not
    // taken for it.
    bool showPage(int id, QColor marker)
    {
        // Shown only now: the dialog tests need the screen to themselves.
        if (!m_view->isVisible()) {
            m_view->show();
            if (!QTest::qWaitForWindowExposed(m_view))
                return false;
        }
        if (!load(m_view, id))
            return false;
        // Wait until the page has been laid out and drawn at the top.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            // Scrolls to the top on every try, and grabs a frame once the document is complete:
            // row 10 must be in the red band and row 250 must show the marker. In the long page,
            // row 250 falls in stripe (250-100)/50 = 3; in the short page, it falls in the bottom
            // band (rows 200..299).
            if (evalJs(m_view, QStringLiteral("window.scrollTo(0, 0); document.readyState")).toString()
                == QLatin1String("complete")) {
                const QImage frame = m_view->grab().toImage();
                if (sameColour(frame.pixelColor(frame.width() / 2, 10), kRed)
                    && sameColour(frame.pixelColor(frame.width() / 2, 250), marker))
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    QSize scrollSize()
    {
        // Both values are CSS sizes of the scrolling element; an invalid QSize comes back if the
        // script does not yield exactly two values.
        const QVariantList v = evalJs(m_view, QStringLiteral("[document.scrollingElement.scrollWidth,"
                                                             "document.scrollingElement.scrollHeight]"))
                                   .toList();
        return v.size() == 2 ? QSize(v[0].toInt(), v[1].toInt()) : QSize();
    }

    // Renders the view's page; returns the result.
    CCreateHTMLImage::Result render(CCreateHTMLImage& renderer, const QString& path)
    {
        // The spy is created before render is called, so a finished signal emitted at once is
        // still counted; after 180 s with no signal the result is Failure, otherwise it is the
        // first argument of the first emission.
        QSignalSpy done(&renderer, &CCreateHTMLImage::finished);
        renderer.render(path);
        if (!done.wait(180000) && done.isEmpty())
            return CCreateHTMLImage::Result::Failure;
        return done.at(0).at(0).value<CCreateHTMLImage::Result>();
    }

    // Checks the long page's picture: both bands and every stripe in place,
    // down to `height` rows, across the whole width (no scroll-bar column).
    // Returns the first difference, empty when there is none.
    QString longPictureFault(const QImage& png, int height)
    {
        // Checks the left edge, the middle and the right edge; the right edge matching the
        // expected colours shows that no scroll-bar column was drawn into the picture.
        const int xs[] = {0, png.width() / 2, png.width() - 1};
        // Rows checked: the first and last rows of the red band, the first, middle and last rows
        // of each stripe (rows 250, 275 and 299 for stripe 3), the first row of the blue band and
        // the page's last row.
        QList<std::pair<int, QColor>> rows{{0, kRed}, {99, kRed}};
        const int stripes = (m_longHeight - 200) / 50;
        for (int i = 0; i < stripes; ++i)
            for (int dy : {0, 25, 49})
                rows.push_back({100 + 50 * i + dy, stripeColour(i)});
        rows.push_back({100 + 50 * stripes, kBlue});
        rows.push_back({m_longHeight - 1, kBlue});
        for (const auto& [y, colour] : rows) {
            // Rows at or below `height` are skipped, so a truncated picture is checked only over
            // the part it holds.
            if (y >= height)
                continue;
            for (int x : xs)
                if (!sameColour(png.pixelColor(x, y), colour))
                    return QStringLiteral("at %1,%2: %3, expected %4")
                        .arg(x)
                        .arg(y)
                        .arg(describe(png.pixelColor(x, y)), describe(colour));
        }
        return QString();
    }

private slots:
    // Shows the board and keeps grabbing the screen until the top-left probe reads red and the
    // bottom-right probe reads yellow, then keeps that grab in m_copy.
    void initTestCase()
    {
        m_screen = QGuiApplication::primaryScreen()->geometry().size();
        m_board = std::make_unique<ColourBoard>();
        m_board->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
        const QPoint probes[] = {QPoint(m_screen.width() / 4, m_screen.height() / 4),
                                 QPoint(m_screen.width() * 3 / 4, m_screen.height() * 3 / 4)};
        QElapsedTimer t;
        t.start();
        for (;;) {
            m_copy = CScreenDlg::grabPrimaryScreen();
            QVERIFY(!m_copy.isNull());
            if (m_copy.pixelColor(probes[0]) == kRed && m_copy.pixelColor(probes[1]) == kYellow)
                break;
            // Fails the test once 30 s have passed without the board being seen.
            QVERIFY2(t.elapsed() < 30000, "the known-colour window never showed on the screen");
            QTest::qWait(50);
        }
        // The grab is in device pixels: a 1024x768 screen at ratio 2 gives 2048x1536.
        QCOMPARE(m_copy.size(), m_screen * QGuiApplication::primaryScreen()->devicePixelRatio());
        m_board->hide();

        // The local server with two pages: four windows high, and one that fits.
        QVERIFY(m_dir.isValid());
        // The cabinet file lives in the temporary directory and is removed with it.
        const std::string path = m_dir.filePath(QStringLiteral("capture.fly")).toStdString();
        QVERIFY(createCabinetFile(path));
        const std::string base = resourceBaseFor(executablePath());
        ServerConfig config;
        // Each process gets ten ports derived from its pid: pid 12345 gives 12345 % 2000 = 345, so
        // ports 33450..33459. All ranges lie within 30000..49999.
        config.firstPort = 30000 + static_cast<int>(::getpid() % 2000) * 10;
        config.lastPort = config.firstPort + 9;
        m_workspace = std::make_unique<Workspace>(base, config);
        // The message callback ignores every string it is given.
        QVERIFY(m_workspace->cabinet().open(path, [](const std::string&) {}));
        QVERIFY(m_workspace->start());

        // Off the record: a stored profile's cookies are locked with the
        // desktop's keyring, and on this private bus, which has none, the
        // browser's first request waits for it for minutes.
        m_profile = new QWebEngineProfile(this);
        // Without an HTTP cache, responses are not kept between loads.
        m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
        // Pages can request the "res" scheme, which is served from the resource base; the handler
        // is parented to the test object.
        m_profile->installUrlSchemeHandler("res", new ResSchemeHandler(QString::fromStdString(base), this));
        m_view = new QWebEngineView;
        // The page uses the test profile and is parented to the view, so deleting the view deletes
        // it.
        m_view->setPage(new QWebEnginePage(m_profile, m_view));
        m_view->setWindowFlag(Qt::FramelessWindowHint);
        // A 640x480 viewport: the long page is four viewport heights (1920 px) and the short page
        // fits inside it.
        m_view->setGeometry(0, 0, 640, 480);
        m_longHeight = 4 * 480;
        m_longPage = addPage("long", m_longHeight);
        m_shortPage = addPage("short", 300);
    }

    // Stops any portal still running, and deletes the view before the workspace that runs the
    // local server its pages come from.
    void cleanupTestCase()
    {
        stopPortal();
        delete m_view;
        m_view = nullptr;
        m_workspace.reset();
    }

    // Replacing the clipboard with the sentinel text also drops any image left behind by an
    // earlier test.
    void init() { QGuiApplication::clipboard()->setText(kSentinel); }

    // Runs after every test, including a failed one, so no fake portal outlives its test.
    void cleanup() { stopPortal(); }

    // --- The capture dialog ------------------------------------------------------

    void doubleClickCopiesTheDraggedRectangle()
    {
        // Before any selection, the dialog covers the whole primary screen and shows a cross
        // cursor.
        CScreenDlg dialog(m_copy);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(dialog.cursor().shape(), Qt::CrossCursor);

        // From the red quarter into the yellow one, crossing the middle.
        const QPoint from(m_screen.width() / 2 - 37, m_screen.height() / 2 - 23);
        const QPoint to(m_screen.width() / 2 + 51, m_screen.height() / 2 + 19);
        drag(&dialog, from, to);
        // Releasing the button fixes the selection, and the cursor turns to an arrow.
        QVERIFY(dialog.fixed());
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        doubleClick(&dialog, to);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        const QImage image = clipboardImage();
        // The copy excludes the end point: 51+37 = 88 px wide and 19+23 = 42 px high.
        QCOMPARE(image.size(), QSize(to.x() - from.x(), to.y() - from.y()));
        // Each pixel is the one of the screen at the same place.
        const QPoint checks[] = {{0, 0},
                                 {36, 22},
                                 {37, 22},
                                 {36, 23},
                                 {37, 23},
                                 {image.width() - 1, image.height() - 1},
                                 {image.width() - 1, 0},
                                 {0, image.height() - 1}};
        // A tolerance of 0 is used because m_copy was itself matched exactly against the board's
        // colours in initTestCase.
        for (QPoint c : checks)
            QVERIFY2(sameColour(image.pixelColor(c), ColourBoard::colourAt(from + c, m_screen), 0),
                     qPrintable(
                         QStringLiteral("pixel %1,%2 is %3").arg(c.x()).arg(c.y()).arg(describe(image.pixelColor(c)))));
    }

    // Each row is a drag towards the left or upwards, a zero width or height, or a good drag
    // cancelled with Esc; none of these may leave anything on the clipboard.
    void selectionsThatCopyNothing_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("escape");
        // a is the top-left corner and b the bottom-right one; swapping their coordinates gives
        // the reversed drags.
        const QPoint a(200, 150), b(420, 330);
        QTest::newRow("dragged up and left") << b << a << false;
        QTest::newRow("dragged down and left") << QPoint(b.x(), a.y()) << QPoint(a.x(), b.y()) << false;
        QTest::newRow("dragged up and right") << QPoint(a.x(), b.y()) << QPoint(b.x(), a.y()) << false;
        QTest::newRow("zero size") << a << a << false;
        QTest::newRow("no height") << a << QPoint(b.x(), a.y()) << false;
        QTest::newRow("Esc after a good drag") << a << b << true;
    }

    void selectionsThatCopyNothing()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, escape);
        CScreenDlg dialog(m_copy);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        drag(&dialog, from, to);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            doubleClick(&dialog, to);
        QVERIFY(!dialog.isVisible()); // a double click always closes
        // A double click accepts even when nothing is copied; Esc rejects.
        QCOMPARE(dialog.result(), int(escape ? QDialog::Rejected : QDialog::Accepted));
        // No image is on the clipboard, and the sentinel text is untouched.
        QVERIFY(clipboardImage().isNull());
        QCOMPARE(QGuiApplication::clipboard()->text(), kSentinel);
    }

    void rightClickStartsANewSelection()
    {
        CScreenDlg dialog(m_copy);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        drag(&dialog, QPoint(50, 40), QPoint(400, 300));
        QVERIFY(dialog.fixed());
        // While fixed, the buttons do not start another one.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(500, 500));
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(500, 500));
        // The start point is still the first drag's start.
        QCOMPARE(dialog.startPoint(), QPoint(50, 40));
        // A right click releases the fixed selection, and the cross cursor returns.
        QTest::mouseClick(&dialog, Qt::RightButton, {}, QPoint(410, 310));
        QVERIFY(!dialog.fixed());
        QCOMPARE(dialog.cursor().shape(), Qt::CrossCursor);

        // The second selection lies in the green quarter, starting 10 px right of the middle; it
        // is 120x60 px and both of its corners are green.
        const QPoint from(m_screen.width() / 2 + 10, 30), to(m_screen.width() / 2 + 130, 90);
        drag(&dialog, from, to);
        doubleClick(&dialog, to);
        const QImage image = clipboardImage();
        QCOMPARE(image.size(), QSize(120, 60));
        QCOMPARE(image.pixelColor(0, 0), kGreen);
        QCOMPARE(image.pixelColor(119, 59), kGreen);
    }

    void infoBoxFollowsThePointer()
    {
        CScreenDlg dialog(m_copy);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int w = m_screen.width();
        // The info box is 172x146 px at (5, 5); its mirror sits 5 px from the right edge, at x =
        // 847 on a screen 1024 px wide.
        const QRect left(5, 5, 172, 146), right(w - 177, 5, 172, 146);
        QCOMPARE(dialog.infoBox(), left);

        // Over the red quarter: the pointer and the colour shown there.
        hover(&dialog, QPoint(300, 200));
        QCOMPARE(dialog.infoLines(),
                 QStringList({QStringLiteral("鼠标位置: 300, 200"), QStringLiteral("当前颜色: 255, 0, 0")}));
        hover(&dialog, QPoint(w - 100, m_screen.height() - 50));
        QCOMPARE(dialog.infoLines().value(1), QStringLiteral("当前颜色: 255, 255, 0"));

        // Into the box: it moves to the other top corner, and back.
        hover(&dialog, QPoint(20, 30));
        QCOMPARE(dialog.infoBox(), right);
        // In the drawn dialog, both corners of the moved box carry the box's colour, and its old
        // place shows the copy's red again.
        QImage shown = dialog.grab().toImage();
        QCOMPARE(shown.pixelColor(right.topLeft()), QColor(255, 142, 0));
        QCOMPARE(shown.pixelColor(right.bottomRight()), QColor(255, 142, 0));
        QCOMPARE(shown.pixelColor(left.topLeft()), kRed);
        // Hovering inside the right box sends the box back to the left; y = 200 is below the box's
        // bottom edge (5+146), so there the box stays put.
        hover(&dialog, QPoint(w - 30, 100));
        QCOMPARE(dialog.infoBox(), left);
        hover(&dialog, QPoint(w - 30, 200)); // below the boxes: stays
        QCOMPARE(dialog.infoBox(), left);

        // While selecting and once fixed: start and end points, and the outline.
        hover(&dialog, QPoint(250, 200));
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(250, 200));
        QTest::mouseMove(&dialog, QPoint(330, 260));
        QVERIFY(dialog.selecting());
        QCOMPARE(dialog.infoLines(),
                 QStringList({QStringLiteral("起始点：250, 200"), QStringLiteral("中止点：330, 260")}));
        // Releasing at a point other than the last move shows that the end point is taken from the
        // release.
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(340, 270));
        QCOMPARE(dialog.infoLines().value(1), QStringLiteral("中止点：340, 270"));
        hover(&dialog, QPoint(600, 500)); // a fixed selection no longer follows
        QCOMPARE(dialog.endPoint(), QPoint(340, 270));
        // The outline runs from the start to one pixel short of the end; inside it, and at the end
        // point itself, the copy's red shows.
        shown = dialog.grab().toImage();
        const QColor outline(87, 133, 52);
        QCOMPARE(shown.pixelColor(250, 200), outline);
        QCOMPARE(shown.pixelColor(339, 269), outline);
        QCOMPARE(shown.pixelColor(300, 230), kRed);
        QCOMPARE(shown.pixelColor(340, 270), kRed);
        // Rejecting closes the dialog without copying anything.
        dialog.reject();
    }

    // Under Wayland, the entry point asks the portal instead of grabbing the screen, so this check
    // runs only on the other platforms.
    void entryPointGrabsTheScreen()
    {
        if (CScreenDlg::isWaylandSession())
            QSKIP("a Wayland session takes the portal path");
        m_board->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
        const QPoint probe(m_screen.width() / 4, m_screen.height() / 4);
        // Waits until a fresh grab shows the board's red at the probe.
        QTRY_COMPARE_WITH_TIMEOUT(CScreenDlg::grabPrimaryScreen().pixelColor(probe), kRed, 30000);
        // The dialog runs modally: it is driven from the event loop it runs.
        // Win+Z again while it is open must not open another one.
        QImage seen;
        QSet<CScreenDlg*> dialogs;
        bool askedAgain = false, againReturned = false;
        // Polls every 50 ms for visible dialogs and records each one seen; if more than one ever
        // appears, it rejects them all so the count check fails instead of the test hanging. With
        // one open, it first queues a second entry-point call, then waits for that call to return
        // before selecting 50x30 px.
        QTimer driver;
        driver.setInterval(50);
        connect(&driver, &QTimer::timeout, this, [&] {
            QList<CScreenDlg*> open;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CScreenDlg*>(w); d && d->isVisible())
                    open << d;
            for (CScreenDlg* d : open)
                dialogs.insert(d);
            if (open.isEmpty())
                return;
            if (dialogs.size() > 1) {
                for (CScreenDlg* d : open)
                    d->reject();
                return;
            }
            if (!askedAgain) {
                askedAgain = true;
                // The second call runs from the event loop of the dialog's modal run, as a key
                // press arriving while the dialog is open would.
                QTimer::singleShot(0, this, [&] {
                    CScreenDlg::captureToClipboard(nullptr, {});
                    againReturned = true;
                });
                return;
            }
            if (!againReturned)
                return;
            driver.stop();
            CScreenDlg* d = open.first();
            seen = d->screenCopy();
            drag(d, QPoint(10, 200), QPoint(60, 230));
            doubleClick(d, QPoint(60, 230));
        });
        driver.start();
        QStringList notices;
        // Blocks in the dialog's modal loop until the driver closes it; every notice text is
        // collected, and none is expected.
        CScreenDlg::captureToClipboard(nullptr, [&](const QString& text) { notices << text; });
        QTRY_VERIFY_WITH_TIMEOUT(againReturned, 30000);
        QCOMPARE(dialogs.size(), 1);
        m_board->hide();
        QVERIFY(notices.isEmpty());
        QCOMPARE(seen.pixelColor(probe), kRed);
        // The selection runs from (10, 200) to (60, 230), so it is 50x30 px; it starts in the red
        // quarter on any screen taller than 400 px.
        QCOMPARE(clipboardImage().size(), QSize(50, 30));
        QCOMPARE(clipboardImage().pixelColor(0, 0), kRed);
    }

    // --- The desktop portal -----------------------------------------------------------

    void portalAnswers_data()
    {
        // Each row gives the fake portal's response code, a keyword the test turns into a real URI
        // (or a literal URI), and the expected outcome. An empty response means no portal is
        // started.
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<ScreenshotPortal::Outcome>("outcome");
        using O = ScreenshotPortal::Outcome;
        QTest::newRow("picture") << "0"
                                 << "picture" << O::Picture;
        QTest::newRow("cancelled") << "1"
                                   << "" << O::Cancelled;
        QTest::newRow("other answer") << "2"
                                      << "" << O::Unsupported;
        QTest::newRow("http URI") << "0"
                                  << "http://127.0.0.1/shot.png" << O::Unsupported;
        QTest::newRow("no URI") << "0"
                                << "" << O::Unsupported;
        QTest::newRow("directory") << "0"
                                   << "directory" << O::Unsupported;
        QTest::newRow("FIFO") << "0"
                              << "fifo" << O::Unsupported;
        QTest::newRow("not a picture") << "0"
                                       << "text" << O::Unsupported;
        QTest::newRow("no portal") << ""
                                   << "" << O::Unsupported;
    }

    void portalAnswers()
    {
        if (!privateBus())
            QSKIP("needs the private test bus (run through ctest)");
        QFETCH(QString, response);
        QFETCH(QString, uri);
        QFETCH(ScreenshotPortal::Outcome, outcome);

        QTemporaryDir dir;
        // Green with a blue last pixel, so both the size and the orientation of the returned
        // picture can be checked.
        QImage known(64, 48, QImage::Format_RGB32);
        known.fill(kGreen);
        known.setPixelColor(63, 47, kBlue);
        // Keywords become file: URIs of a PNG, the directory itself, a FIFO, or a text file under
        // the PNG's name; other values, such as the http address, are passed through unchanged.
        if (uri == QLatin1String("picture")) {
            QVERIFY(known.save(dir.filePath(QStringLiteral("shot.png"))));
            uri = QUrl::fromLocalFile(dir.filePath(QStringLiteral("shot.png"))).toString();
        } else if (uri == QLatin1String("directory")) {
            uri = QUrl::fromLocalFile(dir.path()).toString();
        } else if (uri == QLatin1String("fifo")) {
            const QString fifo = dir.filePath(QStringLiteral("shot.png"));
            // A FIFO under the picture's name; the expected outcome for it is Unsupported.
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            uri = QUrl::fromLocalFile(fifo).toString();
        } else if (uri == QLatin1String("text")) {
            QFile f(dir.filePath(QStringLiteral("shot.png")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
            f.close();
            uri = QUrl::fromLocalFile(f.fileName()).toString();
        }
        if (!response.isEmpty())
            QVERIFY(startPortal(uri.isEmpty() ? QStringList{response} : QStringList{response, uri}));

        ScreenshotPortal portal(QDBusConnection::sessionBus());
        QSignalSpy finished(&portal, &ScreenshotPortal::finished);
        portal.request();
        // Exactly one finished signal is expected, carrying the outcome and a picture that is null
        // for every outcome but Picture.
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<ScreenshotPortal::Outcome>(), outcome);
        const QImage picture = finished.at(0).at(1).value<QImage>();
        if (outcome == ScreenshotPortal::Outcome::Picture) {
            QCOMPARE(picture.size(), known.size());
            QCOMPARE(picture.pixelColor(0, 0), kGreen);
            QCOMPARE(picture.pixelColor(63, 47), kBlue);
        } else {
            QVERIFY(picture.isNull());
        }
        // Only when a portal was started: the fake portal writes a line describing the call it
        // received, and that line is compared literally.
        if (m_portal) {
            // The request as the portal saw it.
            QTRY_VERIFY_WITH_TIMEOUT(m_portal->canReadLine(), 30000);
            QCOMPARE(QString::fromUtf8(m_portal->readLine().trimmed()),
                     QStringLiteral("call parent= token=given modal=true interactive=false"));
        }
    }

    void waylandSessionUsesThePortal_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("picture from the portal") << true;
        QTest::newRow("no portal") << false;
    }

    void waylandSessionUsesThePortal()
    {
        if (!privateBus())
            QSKIP("needs the private test bus (run through ctest)");
        QFETCH(bool, portal);
        // main clears XDG_SESSION_TYPE; the guard writes back the value read here on every exit
        // from the test.
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", session); });
        QVERIFY(CScreenDlg::isWaylandSession());

        // A desktop picture the size of the screen: blue with a red corner.
        QTemporaryDir dir;
        // The desktop picture is the screen's size in device pixels; the dialog's copy must have
        // the same size.
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        QImage desktop(m_screen * ratio, QImage::Format_RGB32);
        desktop.fill(kBlue);
        QPainter(&desktop).fillRect(0, 0, 40, 40, kRed);
        const QString file = dir.filePath(QStringLiteral("desktop.png"));
        QVERIFY(desktop.save(file));
        if (portal)
            QVERIFY(startPortal({QStringLiteral("0"), QUrl::fromLocalFile(file).toString()}));

        QImage seen;
        QTimer driver;
        driver.setInterval(50);
        // Takes the first visible dialog, stops polling, keeps its screen copy, and selects from
        // (20, 20) to (60, 70), a 40x50 px rectangle whose top-left pixel lies in the red square
        // and whose last pixel lies in the blue.
        connect(&driver, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<CScreenDlg*>(w);
                if (!d || !d->isVisible())
                    continue;
                driver.stop();
                seen = d->screenCopy();
                drag(d, QPoint(20, 20), QPoint(60, 70));
                doubleClick(d, QPoint(60, 70));
                return;
            }
        });
        driver.start();
        QStringList notices;
        CScreenDlg::captureToClipboard(nullptr, [&](const QString& text) { notices << text; });
        // With a portal, the test waits for a clipboard image. Without one, it expects a single
        // notice, compared literally, no dialog, and the sentinel text still on the clipboard.
        if (portal) {
            QTRY_VERIFY_WITH_TIMEOUT(!clipboardImage().isNull(), 60000);
            QCOMPARE(seen.size(), desktop.size());
            const QImage image = clipboardImage();
            QCOMPARE(image.size(), QSize(40, 50));
            QCOMPARE(image.pixelColor(0, 0), kRed);
            QCOMPARE(image.pixelColor(39, 49), kBlue);
            QVERIFY(notices.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(notices, QStringList{QStringLiteral("当前桌面不支持截图。")}, 60000);
            QVERIFY(seen.isNull());
            QCOMPARE(QGuiApplication::clipboard()->text(), kSentinel);
        }
    }

    void desktopPictureGivesThePrimaryScreen()
    {
        // The desktop picture is twice the screen's width, with its left half red; the part cut
        // out must be the screen's size and red up to its last pixel, so none of the blue right
        // half is included.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        // Two screens side by side, the primary one on the left.
        QImage desktop(size.width() * 2, size.height(), QImage::Format_RGB32);
        desktop.fill(kBlue);
        QPainter(&desktop).fillRect(QRect(QPoint(0, 0), size), kRed);
        const QImage part = CScreenDlg::primaryScreenPart(desktop, screen);
        QCOMPARE(part.size(), size);
        QCOMPARE(part.pixelColor(size.width() - 1, size.height() - 1), kRed);
        // A picture that does not hold the screen's place is shown whole.
        const QImage small(size / 2, QImage::Format_RGB32);
        // A picture smaller than the screen is returned at its own size.
        QCOMPARE(CScreenDlg::primaryScreenPart(small, screen).size(), size / 2);
    }

    // --- The page renderer ------------------------------------------------------------

    void wholePageBecomesOnePicture()
    {
        // Row 250 of the long page is in stripe 3, so stripeColour(3) tells this page apart from
        // the short one.
        QVERIFY(showPage(m_longPage, stripeColour(3)));
        const QSize scroll = scrollSize();
        QCOMPARE(scroll.height(), m_longHeight);
        // The page scrolls: the view shows a vertical scroll bar beside it.
        QVERIFY(scroll.width() < m_view->width());
        // Starting from scroll position 333 shows that the renderer captures the whole page
        // regardless of where it starts and puts the scroll position back afterwards.
        evalJs(m_view, QStringLiteral("window.scrollTo(0, 333); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->page()->scrollPosition().y(), 333.0, 30000);

        const QString path = m_dir.filePath(QStringLiteral("long.png"));
        CCreateHTMLImage renderer;
        QVERIFY(renderer.attach(m_view));
        QCOMPARE(render(renderer, path), CCreateHTMLImage::Result::Success);
        QImage png(path);
        // The picture is 1920 px high and only as wide as the content, without the scroll bar.
        QCOMPARE(png.size(), scroll);
        QCOMPARE(renderer.renderedSize(), scroll);
        QCOMPARE(longPictureFault(png, png.height()), QString());

        // Left as found.
        QCOMPARE(evalJs(m_view, QStringLiteral("window.scrollY")).toInt(), 333);
    }

    void pageThatFitsEqualsOneGrab()
    {
        QVERIFY(showPage(m_shortPage, kBlue));
        const QSize scroll = scrollSize();
        // The short page fits, so there is no scroll bar and the scroll size equals the view's
        // size.
        QCOMPARE(scroll, m_view->size());
        const QImage grab = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString path = m_dir.filePath(QStringLiteral("short.png"));
        CCreateHTMLImage renderer;
        QVERIFY(renderer.attach(m_view));
        QCOMPARE(render(renderer, path), CCreateHTMLImage::Result::Success);
        // The grab and the picture are both drawn from the view's pixmaps.
        const QString difference = test::imageDifference(QImage(path), grab, test::kConversionTolerance);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void lowerCapGivesTheTopPart_data()
    {
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("height");
        // In the "side" row the height is capped at 700. In the "canvas bytes" row, 4,000,000
        // bytes at 4 bytes per pixel allow 1,000,000 pixels, so a page 625 px wide would get 1600
        // rows.
        QTest::newRow("side") << 700 << qint64(256) * 1024 * 1024 << 700;
        QTest::newRow("canvas bytes") << 32767 << qint64(1000) * 1000 * 4 << -1; // 1000000 pixels
    }

    void lowerCapGivesTheTopPart()
    {
        QFETCH(int, maxSide);
        QFETCH(qint64, maxBytes);
        QFETCH(int, height);
        QVERIFY(showPage(m_longPage, stripeColour(3)));
        const QSize scroll = scrollSize();
        // A height of -1 means the expected height is derived from the byte cap and the page's
        // width.
        if (height < 0)
            height = static_cast<int>(maxBytes / 4 / scroll.width());
        CCreateHTMLImage::Limits limits;
        limits.maxSide = maxSide;
        limits.maxCanvasBytes = maxBytes;
        // The renderer is built on the view with the given limits and tracked through a QPointer,
        // so its deletion after reporting can be observed.
        CVTCreateHTMLImage* renderer = new CVTCreateHTMLImage(m_view, limits);
        QPointer<CVTCreateHTMLImage> alive(renderer);
        const QString path = m_dir.filePath(QStringLiteral("capped.png"));
        QCOMPARE(render(*renderer, path), CCreateHTMLImage::Result::Truncated);
        QCOMPARE(renderer->renderedSize(), QSize(scroll.width(), height));
        // The notice carries the height that was kept, and its text is compared literally.
        QCOMPARE(CCreateHTMLImage::truncatedNotice(height),
                 QStringLiteral("页面过长，图片只包含页面顶部 %1 像素。").arg(height));
        const QImage png(path);
        QCOMPARE(png.size(), QSize(scroll.width(), height));
        QCOMPARE(longPictureFault(png, height), QString());
        QTRY_VERIFY(!alive); // the tab's renderer goes once it has reported
    }

    void failuresWriteNoFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existing");
        // The folder does not exist, so no file can be written and none may exist afterwards.
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/page.png") << false;
        // Too long for the save file's temporary name beside it.
        QTest::newRow("existing file") << QString(250, QLatin1Char('p')) << true;
    }

    void failuresWriteNoFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, existing);
        QVERIFY(showPage(m_shortPage, kBlue));
        const QString path = m_dir.filePath(name);
        // The existing file holds "keep me" and must keep that content after the failed render.
        if (existing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        CCreateHTMLImage renderer;
        QVERIFY(renderer.attach(m_view));
        QCOMPARE(render(renderer, path), CCreateHTMLImage::Result::Failure);
        QCOMPARE(QFileInfo::exists(path), existing);
        if (existing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
        // No file with ".png." in its name may remain in the folder, so no partial save file is
        // left next to the target.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral(".png.")), QStringList());
    }

    void tinyViewportFails()
    {
        QVERIFY(showPage(m_shortPage, kBlue));
        // The scope guard puts the view back to 640x480 on every exit, for the tests that follow.
        m_view->resize(640, 20);
        auto restore = qScopeGuard([&] { m_view->resize(640, 480); });
        // Waits until the page itself sees the 20 px viewport before rendering.
        QTRY_VERIFY_WITH_TIMEOUT(evalJs(m_view, QStringLiteral("document.scrollingElement.clientHeight")).toInt() <= 20,
                                 30000);
        const QString path = m_dir.filePath(QStringLiteral("tiny.png"));
        CCreateHTMLImage renderer;
        QVERIFY(renderer.attach(m_view));
        QCOMPARE(render(renderer, path), CCreateHTMLImage::Result::Failure);
        QVERIFY(!QFileInfo::exists(path));
    }

    void closedViewEndsTheRender()
    {
        // A separate 400x300 view using the test profile, so deleting it mid-render leaves the
        // shared view untouched.
        auto* view = new QWebEngineView;
        view->setPage(new QWebEnginePage(m_profile, view));
        view->setGeometry(0, 0, 400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(load(view, m_longPage));
        auto* renderer = new CVTCreateHTMLImage(view);
        QSignalSpy done(renderer, &CCreateHTMLImage::finished);
        const QString path = m_dir.filePath(QStringLiteral("closed.png"));
        renderer->render(path);
        // The render is still running when the view is deleted; it must end with one Failure
        // within 30 s and leave no file behind.
        QVERIFY(renderer->busy());
        delete view;
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
        QCOMPARE(done.at(0).at(0).value<CCreateHTMLImage::Result>(), CCreateHTMLImage::Result::Failure);
        QVERIFY(!QFileInfo::exists(path));
    }

    void savesReadyMadePictures()
    {
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(kYellow);
        const QString path = m_dir.filePath(QStringLiteral("calendar.png"));
        // The saved file reads back as PNG and equals the picture; a null picture is refused and
        // creates no file.
        QVERIFY(CCreateHTMLImage::save(picture, path));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read(), picture);
        QVERIFY(!CCreateHTMLImage::save(QImage(), m_dir.filePath(QStringLiteral("null.png"))));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("null.png"))));
    }
};

int main(int argc, char** argv)
{
    // The temporary directory lives until main returns, giving this process a configuration folder
    // of its own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The platform decides the capture path, not the machine the test runs on.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    // Set up before QApplication is created; qExec then runs every slot in order and returns the
    // number of failures.
    test::useTestBrowser();
    QApplication app(argc, argv);
    CaptureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CaptureTest.moc"
