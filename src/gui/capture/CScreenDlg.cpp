/*
 * Takes a still copy of the primary screen, shows it on a frameless full-screen dialog where the
 * person drags out a rectangle, and puts that part of the copy on the clipboard.
 * captureToClipboard picks the source: outside Wayland it grabs the screen and runs the dialog at
 * once; in a Wayland session it asks ScreenshotPortal and runs the dialog when the answer arrives.
 * Mouse events set m_start, m_end and m_pointer in window coordinates, paintEvent draws from them,
 * and accept() maps the fixed rectangle into copy pixels through m_scale.
 */
#include "gui/capture/CScreenDlg.h"

#include "gui/capture/ScreenshotPortal.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace morvia {

namespace {

constexpr int kInfoWidth = 172;
constexpr int kInfoHeight = 146;
const QColor kInfoOutline(255, 142, 0);
const QColor kSelectionOutline(87, 133, 52);

QScreen* screenOrPrimary(QScreen* screen)
{
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

bool CScreenDlg::isWaylandSession()
{
    // Any one of three signs counts: a Wayland display variable, the session type, or Qt's own
    // platform plugin name.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return true;
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QImage CScreenDlg::grabPrimaryScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    // Window id 0 grabs the whole screen; RGB32 gives the dialog a fixed pixel format.
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage CScreenDlg::primaryScreenPart(const QImage& desktop, QScreen* screen)
{
    screen = screenOrPrimary(screen);
    if (desktop.isNull() || !screen)
        return desktop;
    const QRect geometry = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // The screen's logical geometry in device pixels: a second 1920×1080 screen at x 1920 with
    // ratio 1 gives the part (1920, 0, 1920, 1080), copied out of a 3840×1080 picture; a 1920×1080
    // picture equals the part's size and is shown whole.
    const QRect part(std::lround(geometry.x() * ratio), std::lround(geometry.y() * ratio),
                     std::lround(geometry.width() * ratio), std::lround(geometry.height() * ratio));
    // A picture of several screens: the primary one's part. Anything else
    // (a scaled or single-screen picture) is shown whole.
    if (desktop.size() != part.size() && desktop.rect().contains(part))
        return desktop.copy(part).convertToFormat(QImage::Format_RGB32);
    return desktop.convertToFormat(QImage::Format_RGB32);
}

namespace {

// One capture at a time: Win+Z pressed again while the dialog is open (the
// hot key still arrives during its modal loop) or while the portal is asked
// does nothing.
bool g_capturing = false;

void runDialog(const QImage& copy, QWidget* owner)
{
    CScreenDlg dialog(copy, owner);
    dialog.exec();
}

} // namespace

void CScreenDlg::captureToClipboard(QWidget* parent, std::function<void(const QString&)> notice)
{
    if (g_capturing)
        return;
    if (!isWaylandSession()) {
        const QImage copy = grabPrimaryScreen();
        if (copy.isNull()) {
            if (notice)
                notice(unsupportedNotice());
            return;
        }
        // The flag spans the whole modal exec(), since runDialog returns only when the dialog
        // closes.
        g_capturing = true;
        runDialog(copy, parent);
        g_capturing = false;
        return;
    }
    // The portal owns the picture-taking in a Wayland session; it may ask the
    // person first, so the answer comes back through the event loop.
    g_capturing = true;
    // The owner may close while the portal waits; QPointer then yields null and the dialog opens
    // with no parent.
    QPointer<QWidget> owner(parent);
    auto* portal = new ScreenshotPortal(QDBusConnection::sessionBus(), parent);
    QObject::connect(portal, &ScreenshotPortal::finished, portal,
                     [portal, owner, notice](ScreenshotPortal::Outcome outcome, const QImage& picture) {
                         switch (outcome) {
                         case ScreenshotPortal::Outcome::Picture:
                             runDialog(primaryScreenPart(picture, nullptr), owner.data());
                             break;
                         case ScreenshotPortal::Outcome::Cancelled:
                             break;
                         case ScreenshotPortal::Outcome::Unsupported:
                             if (notice)
                                 notice(unsupportedNotice());
                             break;
                         }
                         // Cleared on every outcome; the portal is deleted later because this runs
                         // inside its own signal.
                         g_capturing = false;
                         portal->deleteLater();
                     });
    // A window closed meanwhile takes the portal request with it.
    QObject::connect(portal, &QObject::destroyed, [] { g_capturing = false; });
    portal->request();
}

CScreenDlg::CScreenDlg(const QImage& screenCopy, QWidget* parent, QScreen* screen)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_copy(screenCopy)
    , m_pattern(QStringLiteral(":/res/capture_pattern.png"))
{
    screen = screenOrPrimary(screen);
    const QRect geometry = screen ? screen->geometry() : QRect(QPoint(0, 0), m_copy.deviceIndependentSize().toSize());
    if (m_copy.isNull()) {
        // A null copy becomes a black picture of the screen's size, so painting and colour reads
        // still have pixels.
        m_copy = QImage(geometry.size(), QImage::Format_RGB32);
        m_copy.fill(Qt::black);
    }
    // The ratio is cleared so m_scale alone maps window points to copy pixels: a 3840-pixel-wide
    // copy on a 1920-wide screen gives m_scale 2.
    m_copy.setDevicePixelRatio(1.0);
    if (geometry.width() > 0)
        m_scale = static_cast<qreal>(m_copy.width()) / geometry.width();

    const int w = geometry.width();
    m_leftBox = QRect(5, 5, kInfoWidth, kInfoHeight);
    // The right box sits 5 pixels from the right edge: 177 is its width 172 plus that margin.
    m_rightBox = QRect(w - 177, 5, kInfoWidth, kInfoHeight);

    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    if (screen)
        setScreen(screen);
    setGeometry(geometry);
    setWindowState(windowState() | Qt::WindowFullScreen);
    setChoosingCursor(true);
}

CScreenDlg::~CScreenDlg() = default;

void CScreenDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

QPoint CScreenDlg::toCopy(QPoint point) const
{
    // Rounds window points to copy pixels with m_scale; at 1.5, the point (3, 3) becomes (5, 5).
    return QPoint(std::lround(point.x() * m_scale), std::lround(point.y() * m_scale));
}

QColor CScreenDlg::shownColorAt(QPoint point) const
{
    // The pointer is never inside the info box (it moves away) and no outline
    // is drawn while choosing, so the window shows the copy's own pixel there.
    const QPoint at = toCopy(point);
    if (!m_copy.rect().contains(at))
        return QColor(0, 0, 0);
    return m_copy.pixelColor(at);
}

QStringList CScreenDlg::infoLines() const
{
    // While dragging or once fixed, the box shows the two corners; otherwise the pointer and its
    // colour.
    if (m_selecting || m_fixed)
        return {QStringLiteral("起始点：%1, %2").arg(m_start.x()).arg(m_start.y()),
                QStringLiteral("中止点：%1, %2").arg(m_end.x()).arg(m_end.y())};
    const QColor c = shownColorAt(m_pointer);
    return {QStringLiteral("鼠标位置: %1, %2").arg(m_pointer.x()).arg(m_pointer.y()),
            QStringLiteral("当前颜色: %1, %2, %3").arg(c.red()).arg(c.green()).arg(c.blue())};
}

QRect CScreenDlg::selectionInCopy() const
{
    // Only a fixed selection dragged down and to the right counts; any other direction yields an
    // empty rectangle and accept() copies nothing.
    if (!m_fixed || m_end.x() <= m_start.x() || m_end.y() <= m_start.y())
        return QRect();
    const QPoint a = toCopy(m_start);
    const QPoint b = toCopy(m_end);
    // The end point is excluded: with m_scale 2, start (10, 10) and end (20, 15) map to (20, 20)
    // and (40, 30), giving copy pixels 20 to 39 across and 20 to 29 down.
    return QRect(a, b - QPoint(1, 1)).intersected(m_copy.rect());
}

void CScreenDlg::accept()
{
    const QRect part = selectionInCopy();
    // With nothing selected the clipboard keeps what it had and the dialog still closes.
    if (!part.isEmpty())
        QGuiApplication::clipboard()->setImage(m_copy.copy(part));
    QDialog::accept();
}

void CScreenDlg::setChoosingCursor(bool choosing)
{
    setCursor(choosing ? Qt::CrossCursor : Qt::ArrowCursor);
}

void CScreenDlg::redraw()
{
    // The box gets out of the pointer's way, to the other top corner.
    if (infoBox().contains(m_pointer))
        m_infoRight = !m_infoRight;
    update();
}

void CScreenDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(rect(), m_copy);

    const QRect box = infoBox();
    // The pattern brush starts at the box's corner, so its tiles line up the same way whichever
    // side the box is on.
    p.setBrushOrigin(box.topLeft());
    if (m_pattern.isNull())
        p.fillRect(box, QColor(40, 60, 100));
    else
        p.fillRect(box, QBrush(m_pattern));
    p.setPen(QPen(kInfoOutline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    const QStringList lines = infoLines();
    const int x = box.left() + 5;
    p.drawText(QRect(x, 40, box.right() - x, 20), Qt::AlignLeft | Qt::AlignTop, lines.value(0));
    p.drawText(QRect(x, 60, box.right() - x, 20), Qt::AlignLeft | Qt::AlignTop, lines.value(1));

    if (m_selecting || m_fixed) {
        // One-pixel outline over the pixels from the start point up to, not
        // including, the end point.
        const QRect r = QRect(m_start, m_end).normalized().adjusted(0, 0, -1, -1);
        p.setPen(QPen(kSelectionOutline, 1));
        // A drag with no extent on either axis draws no outline.
        if (r.width() > 0 && r.height() > 0)
            p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void CScreenDlg::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    if (!m_fixed)
        m_end = m_pointer;
    redraw();
}

void CScreenDlg::mousePressEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    // A fixed selection ignores new presses; a right click frees it first.
    if (event->button() == Qt::LeftButton && !m_fixed) {
        m_start = m_end = m_pointer;
        m_selecting = true;
        redraw();
    }
}

void CScreenDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_selecting && !m_fixed) {
        m_selecting = false;
        m_end = m_pointer;
        m_fixed = true;
        setChoosingCursor(false);
        redraw();
    } else if (event->button() == Qt::RightButton) {
        // Right release clears the fixed flag and brings back the crosshair, so the next left
        // press starts a new selection.
        m_fixed = false;
        setChoosingCursor(true);
        redraw();
    }
}

void CScreenDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click copies the selection if there is one and closes either way.
    if (event->button() == Qt::LeftButton)
        accept();
}

void CScreenDlg::keyPressEvent(QKeyEvent* event)
{
    // Esc cancels through QDialog; Enter is OK as in any dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace morvia
