#pragma once

// What the window test programs share: nodes of a test cabinet, script run in
// a page, waiting for a page, and the start of a test program on the real window.

#include "core/store/Cabinet.h"
#include "gui/app/CDosselaApp.h"
#include "gui/view/ResSchemeHandler.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

namespace morvia::test {

// A new folder or document of a test cabinet: its NodeId.
inline int addNode(Cabinet& cabinet, const char* title, int parentId, NodeType type)
{
    NewNode n;
    n.title = title;
    n.parentId = parentId;
    n.type = type;
    return cabinet.newNode(n);
}

// The script's value, or an invalid value when the page does not answer in time.
inline QVariant evalJs(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 30000)
        QTest::qWait(20);
    return result;
}

// The view shows an address holding urlPart and its document is complete.
inline bool waitLoaded(QWebEngineView* view, const QString& urlPart)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90000) {
        if (view->url().toString().contains(urlPart)
            && evalJs(view, QStringLiteral("document.readyState")).toString() == QLatin1String("complete"))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The page has had its chance to act by itself: its document is complete,
// every picture of `document` (an expression: a frame's document may be
// named) has loaded or failed, so that its handlers had their turn, and the
// page has answered once more since. A test that asserts that a page did
// nothing waits for this first.
inline bool waitPageSettled(QWebEngineView* view, const QString& document = QStringLiteral("document"))
{
    const QString settled =
        QStringLiteral("(function (d) { return !!d && d.readyState == 'complete' &&"
                       " Array.prototype.every.call(d.images, function (i) { return i.complete; }); })(%1)")
            .arg(document);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        if (evalJs(view, settled).toBool())
            return evalJs(view, QStringLiteral("1")).toInt() == 1;
        QTest::qWait(50);
    }
    return false;
}

// The browser without sandbox or graphics card and the offscreen platform,
// unless the environment asks for others; the program's own schemes.
inline void useTestBrowser()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ResSchemeHandler::registerSchemes();
}

// Settings in a folder of their own, the browser without sandbox or graphics
// card, the offscreen platform unless another is asked for; the program starts
// without a cabinet and the tests run. `beforeStart` may change the
// application (its palette, its settings) before the window is made.
template <typename Tests>
int runWindowTests(int argc, char** argv, const std::function<void(CDosselaApp&)>& beforeStart = {})
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The cabinets' automatic copies stay with the test.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    useTestBrowser();
    CDosselaApp app(argc, argv);
    if (beforeStart)
        beforeStart(app);
    if (!app.initInstance(std::nullopt))
        return 1;
    Tests tests;
    return QTest::qExec(&tests, argc, argv);
}

} // namespace morvia::test
