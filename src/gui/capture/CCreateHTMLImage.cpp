#include "gui/capture/CCreateHTMLImage.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QImageWriter>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSaveFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cmath>

namespace morvia {

namespace {

// Tiles overlap by this many CSS pixels.
constexpr double kOverlap = 20;
// How often a tile's frame is looked at while waiting for it.
constexpr int kPollMs = 15;
// A frame identical to the previous tile's is taken as the page's own only
// after the view has drawn since the scroll and this long has passed (a page
// region may look the same at both positions). Without a drawing surface to
// watch, a longer quiet time stands in for it.
constexpr qint64 kSameFrameQuietMs = 150;
constexpr qint64 kSameFrameQuietBlindMs = 1000;
// Before the walk, the view has to have drawn nothing new for this long (at
// most the limit).
constexpr qint64 kSettleMs = 200;
constexpr qint64 kSettleLimitMs = 2000;

// Runs in the isolated script world: a page's own scripts cannot replace
// these functions or what they read.
const QString kMetricsScript =
    QStringLiteral("(function(){var e=document.scrollingElement||document.documentElement||document.body;"
                   "if(!e)return null;"
                   "return "
                   "[e.scrollWidth,e.scrollHeight,e.clientWidth,e.clientHeight,window.scrollX,window.scrollY];})("
                   ")");

QString scrollScript(double x, double y)
{
    return QStringLiteral("(function(x,y){try{window.scrollTo({left:x,top:y,behavior:'instant'});}"
                          "catch(e){window.scrollTo(x,y);}return [window.scrollX,window.scrollY];})(%1,%2)")
        .arg(x, 0, 'f', 2)
        .arg(y, 0, 'f', 2);
}

bool readNumbers(const QVariant& value, int count, double* out)
{
    const QVariantList list = value.toList();
    if (list.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = list[i].toDouble(&ok);
        if (!ok || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1.0;
}

int devicePixels(double css, double scale)
{
    return static_cast<int>(std::lround(css * scale));
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

CCreateHTMLImage::CCreateHTMLImage(QObject* parent)
    : CCreateHTMLImage(Limits(), parent)
{
}

CCreateHTMLImage::CCreateHTMLImage(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        if (m_restoring)
            end(m_pendingResult);
        else
            fail();
    });
    m_pollTimer.setInterval(kPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CCreateHTMLImage::pollFrame);
}

CCreateHTMLImage::~CCreateHTMLImage()
{
    blockInput(false);
}

bool CCreateHTMLImage::attach(QWebEngineView* view)
{
    if (m_busy || !view)
        return false;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // A tab closed while its page is being drawn ends the render. The signal
    // comes before the view's children go, so a renderer it owns still reports.
    connect(view, &QObject::destroyed, this, [this] {
        if (!m_busy)
            return;
        if (m_restoring)
            end(m_pendingResult);
        else
            end(Result::Failure);
    });
    return true;
}

void CCreateHTMLImage::render(const QString& path)
{
    if (m_busy || !m_view || !m_view->isVisible() || path.isEmpty()) {
        // A hidden view draws no frames; a second render would fight the first.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(Result::Failure); }, Qt::QueuedConnection);
        return;
    }
    m_busy = true;
    ++m_generation;
    m_path = path;
    m_restoring = false;
    m_truncated = false;
    m_tiles.clear();
    m_tileIndex = 0;
    m_canvas = QImage();
    m_covered = QRegion();
    m_renderedSize = QSize();
    m_zoom = m_view->zoomFactor();
    m_scale = m_zoom * m_view->devicePixelRatioF();

    blockInput(true);
    QWebEnginePage* page = m_view->page();
    m_scrollConnection = connect(page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF&) {
        if (m_waitingForPosition)
            checkPosition();
    });
    // A page that navigates away meanwhile would mix two pages in one picture.
    m_loadConnection = connect(m_view, &QWebEngineView::loadStarted, this, [this] { end(Result::Failure); });
    m_surface = qobject_cast<QQuickWidget*>(m_view->focusProxy());
    if (m_surface && m_surface->quickWindow())
        m_renderConnection = connect(m_surface->quickWindow(), &QQuickWindow::afterRendering, this, [this] {
            // Our own grabs draw too on some platforms; only the browser's count.
            if (m_grabbing)
                return;
            m_lastDrawn.start();
            if (!m_waitingForPosition)
                ++m_rendersSincePosition;
        });
    // Each tile's frame is told from the one before it, so the first one
    // compared must be what the page really shows now: frames of a scroll
    // made just before may still be on their way.
    m_settling = true;
    m_previousFrame = grabFrame();
    m_lastDrawn.start();
    m_renderClock.start();
    m_stepTimer.start(m_limits.stepTimeoutMs);
    m_pollTimer.start();
}

void CCreateHTMLImage::pollSettled()
{
    const QImage frame = grabFrame();
    if (frame.isNull()) {
        fail();
        return;
    }
    if (frame != m_previousFrame) {
        m_previousFrame = frame;
        if (!m_surface)
            m_lastDrawn.start();
    }
    // An animated page never rests: it is taken as it is after a while.
    if (m_lastDrawn.elapsed() < kSettleMs && m_renderClock.elapsed() < kSettleLimitMs)
        return;
    m_pollTimer.stop();
    m_settling = false;
    runScript(kMetricsScript, &CCreateHTMLImage::onMetrics);
}

void CCreateHTMLImage::runScript(const QString& script, void (CCreateHTMLImage::*then)(const QVariant&))
{
    if (!m_view) {
        end(Result::Failure);
        return;
    }
    QPointer<CCreateHTMLImage> self(this);
    const quint64 generation = m_generation;
    m_stepTimer.start(m_limits.stepTimeoutMs);
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [self, generation, then](const QVariant& value) {
                                      if (!self || !self->m_busy || self->m_generation != generation)
                                          return;
                                      (self.data()->*then)(value);
                                  });
}

QImage CCreateHTMLImage::grabFrame()
{
    if (!m_view)
        return QImage();
    m_grabbing = true;
    QImage frame = m_view->grab().toImage();
    m_grabbing = false;
    return frame;
}

void CCreateHTMLImage::onMetrics(const QVariant& value)
{
    double m[6];
    if (!readNumbers(value, 6, m) || !m_view) {
        fail();
        return;
    }
    m_original = QPointF(m[4], m[5]);
    m_previousReached = m_original;
    m_clientWidth = m[2];
    m_clientHeight = m[3];
    // Every step moves the viewport less the overlap: a viewport of 20 pixels
    // or less would never get anywhere.
    if (m_clientWidth <= kOverlap || m_clientHeight <= kOverlap) {
        fail();
        return;
    }
    // The viewport can only be the view less its scroll bars; anything else
    // is not a number to build hundreds of tiles on.
    const double viewWidth = m_view->width() / m_zoom, viewHeight = m_view->height() / m_zoom;
    if (m_clientWidth > viewWidth + 1 || m_clientHeight > viewHeight + 1 || m_clientWidth < viewWidth / 2
        || m_clientHeight < viewHeight / 2) {
        fail();
        return;
    }
    const double scrollWidth = std::max(m[0], m_clientWidth);
    const double scrollHeight = std::max(m[1], m_clientHeight);

    const qint64 fullWidth = std::llround(std::ceil(scrollWidth * m_scale - 0.01));
    const qint64 fullHeight = std::llround(std::ceil(scrollHeight * m_scale - 0.01));
    const qint64 width = std::min<qint64>(fullWidth, m_limits.maxSide);
    const qint64 height =
        std::min<qint64>({fullHeight, m_limits.maxSide, m_limits.maxCanvasBytes / (4 * std::max<qint64>(width, 1))});
    if (width <= 0 || height <= 0) {
        fail();
        return;
    }
    m_truncated = width < fullWidth || height < fullHeight;
    m_canvas = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (m_canvas.isNull()) {
        fail();
        return;
    }
    m_canvas.fill(Qt::white);

    // Columns left to right, each walked top to bottom; the browser stops the
    // last step of each at the end of the page.
    const double coverWidth = width / m_scale, coverHeight = height / m_scale;
    QVector<double> xs{0}, ys{0};
    while (xs.back() + m_clientWidth < coverWidth)
        xs.push_back(xs.back() + m_clientWidth - kOverlap);
    while (ys.back() + m_clientHeight < coverHeight)
        ys.push_back(ys.back() + m_clientHeight - kOverlap);
    for (double x : xs)
        for (double y : ys)
            m_tiles.push_back({x, y});
    nextTile();
}

void CCreateHTMLImage::nextTile()
{
    if (m_tileIndex < m_tiles.size()) {
        const Tile& t = m_tiles[m_tileIndex];
        runScript(scrollScript(t.x, t.y), &CCreateHTMLImage::onScrolled);
        return;
    }
    // Every canvas pixel must have come from a frame: a page that changed its
    // size meanwhile may have left a gap.
    if (!QRegion(m_canvas.rect()).subtracted(m_covered).isEmpty()) {
        fail();
        return;
    }
    if (!save(m_canvas, m_path)) {
        fail();
        return;
    }
    m_renderedSize = m_canvas.size();
    m_canvas = QImage();
    restoreAndFinish(m_truncated ? Result::Truncated : Result::Success);
}

void CCreateHTMLImage::onScrolled(const QVariant& value)
{
    double r[2];
    if (!readNumbers(value, 2, r)) {
        fail();
        return;
    }
    m_reached = QPointF(r[0], r[1]);
    m_rendersSincePosition = 0;
    m_waitingForPosition = true;
    checkPosition();
    m_stepTimer.start(m_limits.stepTimeoutMs);
    m_pollTimer.start();
}

void CCreateHTMLImage::checkPosition()
{
    if (!m_view)
        return;
    // The browser reports positions in CSS pixels times the zoom.
    const QPointF shown = m_view->page()->scrollPosition();
    if (near(shown.x(), m_reached.x() * m_zoom) && near(shown.y(), m_reached.y() * m_zoom)) {
        m_waitingForPosition = false;
        m_rendersSincePosition = 0;
        m_positionSeen.start();
    }
}

void CCreateHTMLImage::pollFrame()
{
    if (!m_view) {
        fail();
        return;
    }
    if (m_settling) {
        pollSettled();
        return;
    }
    if (m_waitingForPosition) {
        checkPosition();
        if (m_waitingForPosition)
            return; // the step timer bounds this wait
    }
    const bool moved = !near(m_reached.x(), m_previousReached.x()) || !near(m_reached.y(), m_previousReached.y());
    const QImage frame = grabFrame();
    if (frame.isNull()) {
        fail();
        return;
    }
    bool take;
    if (!moved) {
        take = true; // no scroll, no new frame to wait for
    } else if (frame != m_previousFrame) {
        take = true;
    } else {
        // Straight after the position is reported the view may still show
        // the previous frame: wait until it shows another one.
        const qint64 quiet = m_positionSeen.elapsed();
        take = m_surface ? (m_rendersSincePosition > 0 && quiet >= kSameFrameQuietMs) : quiet >= kSameFrameQuietBlindMs;
    }
    if (!take)
        return;
    m_pollTimer.stop();
    m_stepTimer.stop();
    copyTile(frame);
    m_previousFrame = frame;
    m_previousReached = m_reached;
    ++m_tileIndex;
    nextTile();
}

void CCreateHTMLImage::copyTile(const QImage& frame)
{
    // The viewport is the frame's top left part; the rest is scroll bars.
    const QRect source = QRect(0, 0, devicePixels(m_clientWidth, m_scale), devicePixels(m_clientHeight, m_scale))
                             .intersected(frame.rect());
    const QPoint at(devicePixels(m_reached.x(), m_scale), devicePixels(m_reached.y(), m_scale));
    QPainter p(&m_canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, frame, source);
    p.end();
    m_covered += QRect(at, source.size()).intersected(m_canvas.rect());
}

void CCreateHTMLImage::fail()
{
    restoreAndFinish(Result::Failure);
}

void CCreateHTMLImage::restoreAndFinish(Result result)
{
    m_pollTimer.stop();
    if (!m_busy)
        return;
    if (m_restoring) {
        end(m_pendingResult);
        return;
    }
    m_restoring = true;
    m_pendingResult = result;
    if (!m_view || m_tiles.isEmpty()) {
        // Nothing was scrolled yet.
        end(result);
        return;
    }
    runScript(scrollScript(m_original.x(), m_original.y()), &CCreateHTMLImage::onRestored);
}

void CCreateHTMLImage::onRestored(const QVariant&)
{
    end(m_pendingResult);
}

void CCreateHTMLImage::end(Result result)
{
    if (!m_busy)
        return;
    m_busy = false;
    ++m_generation;
    m_restoring = false;
    m_waitingForPosition = false;
    m_settling = false;
    m_stepTimer.stop();
    m_pollTimer.stop();
    disconnect(m_scrollConnection);
    disconnect(m_renderConnection);
    disconnect(m_loadConnection);
    blockInput(false);
    m_canvas = QImage();
    m_previousFrame = QImage();
    m_tiles.clear();
    emit finished(result);
}

void CCreateHTMLImage::blockInput(bool block)
{
    for (const QPointer<QObject>& o : std::as_const(m_blocked))
        if (o)
            o->removeEventFilter(this);
    m_blocked.clear();
    if (!block || !m_view)
        return;
    m_blocked.push_back(m_view.data());
    for (QObject* child : m_view->findChildren<QWidget*>())
        m_blocked.push_back(child);
    for (const QPointer<QObject>& o : std::as_const(m_blocked))
        o->installEventFilter(this);
}

bool CCreateHTMLImage::eventFilter(QObject* watched, QEvent* event)
{
    if (m_busy && isInputEvent(event->type()))
        return true;
    return QObject::eventFilter(watched, event);
}

bool CCreateHTMLImage::save(const QImage& image, const QString& path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace morvia
