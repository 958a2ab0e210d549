// The window on a dark desktop: the settings ask for the dark colours, the
// tree's labels stay readable, the pages turn dark and a stored body keeps
// the colours its author gave it.

#include "WindowTestSupport.h"
#include "gui/app/CMainFrame.h"
#include "gui/tree/CTreeDialog.h"
#include "gui/view/CDosselaView.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace morvia;

namespace {

// The lightest pixel of a label's text, and the lightest where blue leads.
struct Ink
{
    // Highest HSL lightness (0 to 255) found among the text pixels.
    int lightest = 0;
    // The same maximum, counting only pixels whose blue exceeds red by more than 30 and is at
    // least green: (100, 150, 200) counts, (180, 150, 200) does not.
    int lightestBlue = 0;
};

// Skips the icon and then scans the item's rectangle row by row, keeping two running maxima. The x
// loop also stops at the image's right edge, so a rect wider than the grab is cut short. An empty
// rect leaves both fields at 0.
Ink inkIn(const QImage& image, QRect rect, int iconWidth)
{
    rect.setLeft(rect.left() + iconWidth + 6); // the text, not the icon
    Ink ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink.lightest = qMax(ink.lightest, c.lightness());
            if (c.blue() > c.red() + 30 && c.blue() >= c.green())
                ink.lightestBlue = qMax(ink.lightestBlue, c.lightness());
        }
    return ink;
}

} // namespace

class DarkThemeTest : public QObject
{
    Q_OBJECT

private:
    // The application object is taken to be a CDosselaApp; the cast is unchecked.
    CMainFrame* frame() { return static_cast<CDosselaApp*>(qApp)->mainFrame(); }

    // Holds the cabinet file for the whole run, not per test, since only initTestCase creates it.
    QTemporaryDir m_dir;
    // Node ids from test::addNode; later slots use them to find the tree item and to open the
    // page.
    int m_folder = 0;
    int m_doc = 0;

private slots:
    void initTestCase()
    {
        // The dark palette must already be in effect, asked for by the settings hook in main.
        QVERIFY(CDosselaApp::darkPalette());
        const QString path = m_dir.filePath(QStringLiteral("dark.fly"));
        QVERIFY(createCabinetFile(path.toStdString()));
        {
            // The cabinet is filled in its own scope, so this Cabinet is gone before the
            // application opens the same file.
            Cabinet c;
            QVERIFY(c.open(path.toStdString(), [](const std::string&) {}));
            m_folder = test::addNode(c, "一个目录", 0, NodeType::Folder);
            // The document sits under the folder, which sits under root id 0.
            m_doc = test::addNode(c, "有颜色的资料", m_folder, NodeType::Document);
            // One paragraph carries no colours and one carries explicit foreground and background
            // colours, which the page test later expects unchanged.
            c.writeContent(m_doc,
                           "<p id=\"plain\">plain</p>"
                           "<p id=\"painted\" style=\"color:#123456;background-color:#fedcba\">painted</p>",
                           "");
        }
        QVERIFY(static_cast<CDosselaApp*>(qApp)->openCabinet(path));
    }

    void treeLabelsReadOnDark()
    {
        CTreeDialog* panel = frame()->treePanel();
        QTreeWidget* tree = panel->tree();
        QTreeWidgetItem* folder = panel->findItem(m_folder);
        QVERIFY(folder);
        QTreeWidgetItem* morvia = tree->topLevelItem(0);
        QVERIFY(morvia->text(0).contains(QStringLiteral("Morvia")));
        // With no selection or current item, no highlight colour changes the sampled pixels;
        // scrolling puts the folder inside the grabbed viewport.
        tree->clearSelection();
        tree->setCurrentItem(nullptr);
        tree->scrollToItem(folder);
        // The viewport is grabbed because visualItemRect is in viewport coordinates.
        const QImage shot = tree->viewport()->grab().toImage();
        const QColor base = tree->palette().color(QPalette::Base);
        // A base lightness below 128 confirms the tree itself is painted dark.
        QVERIFY(base.lightness() < 128);
        // The folder's name in the palette's light text; "Morvia" in a light blue.
        const int icon = tree->iconSize().width();
        const Ink folderInk = inkIn(shot, tree->visualItemRect(folder), icon);
        // The failure message prints the measured lightness so a near miss of 150 is visible.
        QVERIFY2(folderInk.lightest > 150, qPrintable(QString::number(folderInk.lightest)));
        const Ink morviaInk = inkIn(shot, tree->visualItemRect(morvia), icon);
        QVERIFY2(morviaInk.lightestBlue > 150, qPrintable(QString::number(morviaInk.lightestBlue)));
    }

    // Reads computed styles from the live page, so the page must be loaded and the dark styling
    // element present first.
    void pagesTurnDarkButBodiesKeepTheirColours()
    {
        frame()->openNodePage(m_doc, false);
        CDosselaView* view = frame()->findView(m_doc);
        QVERIFY(view);
        QVERIFY(test::waitLoaded(view, QStringLiteral("/%1").arg(m_doc)));
        // Polls for up to 20 seconds for the element with id morvia-dark-pages.
        QTRY_VERIFY_WITH_TIMEOUT(
            test::evalJs(view, QStringLiteral("!!document.getElementById('morvia-dark-pages')")).toBool(), 20000);
        QVERIFY(test::evalJs(view, QStringLiteral("matchMedia('(prefers-color-scheme: dark)').matches")).toBool());
        // Builds, for example, getComputedStyle(document.documentElement).backgroundColor and
        // returns the engine's answer as a string.
        auto colour = [&](const QString& element, const char* property) {
            return test::evalJs(view, QStringLiteral("getComputedStyle(%1).%2").arg(element, QLatin1String(property)))
                .toString();
        };
        const QString page = colour(QStringLiteral("document.documentElement"), "backgroundColor");
        // Passes when the parsed colour has lightness below 80, or when the string begins with
        // rgb(31; the failing value is printed.
        QVERIFY2(QColor::fromString(page).lightness() < 80 || page.startsWith(QLatin1String("rgb(31")),
                 qPrintable(page));
        // Text the author did not colour is light; coloured text is as written.
        const QString plain = colour(QStringLiteral("document.getElementById('plain')"), "color");
        QVERIFY2(plain.startsWith(QLatin1String("rgb(227")), qPrintable(plain));
        // The author's #123456 is reported in computed form: 0x12, 0x34 and 0x56 give rgb(18, 52,
        // 86).
        QCOMPARE(colour(QStringLiteral("document.getElementById('painted')"), "color"),
                 QStringLiteral("rgb(18, 52, 86)"));
        // The background #fedcba gives 254, 220 and 186 in the same way.
        QCOMPARE(colour(QStringLiteral("document.getElementById('painted')"), "backgroundColor"),
                 QStringLiteral("rgb(254, 220, 186)"));
    }
};

int main(int argc, char** argv)
{
    // A dark desktop, as the settings can ask for one.
    return test::runWindowTests<DarkThemeTest>(argc, argv, [](CDosselaApp& app) {
        // The hook receives the application and stores the dark scheme under setting/ColorScheme;
        // initTestCase then checks it through darkPalette.
        app.settings().qsettings().setValue(QStringLiteral("setting/ColorScheme"), QStringLiteral("dark"));
    });
}

#include "DarkThemeTest.moc"
