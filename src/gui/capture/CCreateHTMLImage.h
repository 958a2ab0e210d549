#pragma once
// Turns the whole page of a browser view, also the parts scrolled out of
// sight, into one PNG: the view is scrolled by script in steps of its
// viewport less 20 pixels, each step's frame is grabbed once the browser has
// shown it, and its viewport part (no scroll bars) is copied onto a white
// canvas of the page's scroll size in device pixels. Afterwards the page is
// scrolled back to where it was; nothing else of it is changed. Also saves
// ready-made pictures as PNG (the calendar's export).
//
// GUI thread only. One render at a time per object; while it runs the view
// ignores the person's mouse and keys. Every wait is bounded: a frame that
// does not come fails the render rather than leaving a blank band.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QVector>
#include <QWebEngineView> // QPointer<QWebEngineView> members need the complete type

class QQuickWidget;
class QWebEngineView;

namespace morvia {

class CCreateHTMLImage : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Success,
        // The page was larger than the canvas may be: the file holds its top
        // (and left) part; renderedSize() says how much.
        Truncated,
        Failure,
    };
    Q_ENUM(Result)

    struct Limits
    {
        int maxSide = 32767;                         // pixels, either side of the canvas
        qint64 maxCanvasBytes = 256ll * 1024 * 1024; // 4 bytes a pixel
        int stepTimeoutMs = 20000;                   // a script answer or one tile's frame
    };

    explicit CCreateHTMLImage(QObject* parent = nullptr);
    explicit CCreateHTMLImage(Limits limits, QObject* parent = nullptr);
    ~CCreateHTMLImage() override;

    // The view whose page is rendered; false for none. A view closed later
    // ends a render as a failure.
    bool attach(QWebEngineView* view);
    QWebEngineView* view() const { return m_view; }

    // Starts rendering the attached view's page into `path`; `finished`
    // follows from the event loop, exactly once per call.
    void render(const QString& path);
    bool busy() const { return m_busy; }
    // Size of the last picture written, in pixels.
    QSize renderedSize() const { return m_renderedSize; }

    // Writes `image` as PNG through a save file: on failure no partial file
    // is left and an existing file is untouched.
    static bool save(const QImage& image, const QString& path);

    // The text the caller adds for a truncated picture.
    static QString truncatedNotice(int topPixels)
    {
        return QStringLiteral("页面过长，图片只包含页面顶部 %1 像素。").arg(topPixels);
    }

signals:
    void finished(morvia::CCreateHTMLImage::Result result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tile
    {
        double x;
        double y;
    };

    void fail();
    void onMetrics(const QVariant& value);
    void nextTile();
    void onScrolled(const QVariant& value);
    void checkPosition();
    void pollFrame();
    void pollSettled();
    void copyTile(const QImage& frame);
    void restoreAndFinish(Result result);
    void onRestored(const QVariant& value);
    void end(Result result);
    void blockInput(bool block);
    void runScript(const QString& script, void (CCreateHTMLImage::*then)(const QVariant&));
    QImage grabFrame();

    Limits m_limits;
    QPointer<QWebEngineView> m_view;
    QPointer<QQuickWidget> m_surface; // the view's drawing surface, when it is a QQuickWidget
    QList<QPointer<QObject>> m_blocked;
    QString m_path;
    bool m_busy = false;
    bool m_restoring = false;
    Result m_pendingResult = Result::Failure;
    QMetaObject::Connection m_scrollConnection;
    QMetaObject::Connection m_renderConnection;
    QMetaObject::Connection m_loadConnection;
    quint64 m_generation = 0; // tells a late script answer from a current one
    QTimer m_stepTimer;       // bounds each wait
    QTimer m_pollTimer;

    // The render in progress, in CSS pixels unless named otherwise.
    double m_scale = 1.0; // device pixels per CSS pixel
    double m_zoom = 1.0;  // the view's zoom: the scroll signal reports CSS pixels times it
    double m_clientWidth = 0;
    double m_clientHeight = 0;
    QPointF m_original; // scroll position to restore
    QImage m_canvas;
    QRegion m_covered; // canvas pixels copied so far
    bool m_truncated = false;
    QVector<Tile> m_tiles;
    int m_tileIndex = 0;
    QPointF m_reached; // where the current tile's scroll ended
    QPointF m_previousReached;
    QImage m_previousFrame;
    bool m_waitingForPosition = false;
    QElapsedTimer m_positionSeen;
    QElapsedTimer m_renderClock;
    QElapsedTimer m_lastDrawn; // since the browser last drew into the view
    bool m_settling = false;
    int m_rendersSincePosition = 0;
    bool m_grabbing = false;
    QSize m_renderedSize;
};

} // namespace morvia
