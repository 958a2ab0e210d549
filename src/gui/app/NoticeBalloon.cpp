/*
 * Shows an HTML text in a frameless tool-tip window with a rounded body and a pointer whose tip
 * sits at a given screen point. showAt sizes the label, picks side and position on the anchor's
 * screen, records the pointer's side and x, and starts a single-shot hide timer; shape() turns
 * that recorded state into the outline that paintEvent fills and, without compositing, the window
 * mask.
 */
#include "gui/app/NoticeBalloon.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <xcb/xcb.h>

namespace morvia {

namespace {
// Height of the pointer in pixels, added to the body's height and kept as extra margin on the
// pointer's side.
constexpr int kPointer = 10;

// Whether a compositing manager runs: without one a translucent window shows a
// black square behind its shape. On X11 the manager owns the selection
// "_NET_WM_CM_S<screen>"; other platforms composite.
bool compositing()
{
    // Not on X11: every platform but offscreen counts as compositing.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    xcb_connection_t* connection = x11->connection();
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(0);
    // The atom is interned only if it already exists (the 1), so a selection never created comes
    // back as XCB_ATOM_NONE and means no manager; only screen 0's selection is checked.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
    }
    free(atom);
    return owned;
}

} // namespace

NoticeBalloon::NoticeBalloon(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , m_translucent(compositing())
{
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setObjectName(QStringLiteral("NoticeBalloon"));
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void NoticeBalloon::showAt(const QString& html, const QPoint& anchor, int timeoutMs, int width, bool preferAbove)
{
    QString text = html;
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    setText(text);
    // setFixedWidth also sets the minimum, so a call without a width resets the minimum to 0, or
    // the last fixed width would persist.
    setMaximumWidth(width > 0 ? width : 420);
    if (width > 0)
        setFixedWidth(width);
    else
        setMinimumWidth(0);
    // The symmetric margins come first so adjustSize measures the text alone; the pointer's pixels
    // are then added to s and put back as margin on its side.
    setContentsMargins(12, 8, 12, 8);
    adjustSize();
    QScreen* on =
        QGuiApplication::screenAt(anchor) ? QGuiApplication::screenAt(anchor) : QGuiApplication::primaryScreen();
    const QRect screen = on->availableGeometry();
    // The whole balloon: the body plus the pointer.
    const QSize s(sizeHint().width(), sizeHint().height() + kPointer);
    // On the preferred side of the anchor where it fits, else on the other;
    // always inside the screen, the pointer at the anchor's x (as near as the
    // screen allows).
    const bool fitsBelow = anchor.y() + s.height() <= screen.bottom();
    const bool fitsAbove = anchor.y() - s.height() >= screen.top();
    // With preferAbove the balloon goes below (pointer up) only when it does not fit above;
    // otherwise it goes below when it fits there or fits on neither side.
    m_pointsUp = preferAbove ? !fitsAbove : (fitsBelow || !fitsAbove);
    // The left edge starts 20 pixels left of the anchor; qMax keeps the upper bound no smaller
    // than the lower, so a balloon wider than the screen pins to the screen's left edge.
    const int x = qBound(screen.left(), anchor.x() - 20, qMax(screen.left(), screen.right() + 1 - s.width()));
    const int y = qBound(screen.top(), m_pointsUp ? anchor.y() : anchor.y() - s.height(),
                         qMax(screen.top(), screen.bottom() + 1 - s.height()));
    // Kept 12 pixels from either side so the pointer's base stays within the balloon's width.
    m_pointerX = qBound(12, anchor.x() - x, s.width() - 12);
    setContentsMargins(12, 8 + (m_pointsUp ? kPointer : 0), 12, 8 + (m_pointsUp ? 0 : kPointer));
    resize(s);
    move(x, y);
    if (!m_translucent)
        setMask(QRegion(shape().toFillPolygon().toPolygon()));
    show();
    raise();
    m_hideTimer.start(timeoutMs);
}

QPainterPath NoticeBalloon::shape() const
{
    // The body is inset one pixel for the 1-pixel pen and leaves kPointer pixels free on the
    // pointer's side; the triangle's base sits one pixel inside the body so the union is one
    // closed outline.
    const QRectF body =
        QRectF(rect()).adjusted(1, 1 + (m_pointsUp ? kPointer : 0), -1, -1 - (m_pointsUp ? 0 : kPointer));
    QPainterPath path;
    path.addRoundedRect(body, 8, 8);
    QPainterPath pointer;
    if (m_pointsUp) {
        pointer.moveTo(m_pointerX - 8, body.top() + 1);
        pointer.lineTo(m_pointerX, 1);
        pointer.lineTo(m_pointerX + 8, body.top() + 1);
    } else {
        pointer.moveTo(m_pointerX - 8, body.bottom() - 1);
        pointer.lineTo(m_pointerX, height() - 1);
        pointer.lineTo(m_pointerX + 8, body.bottom() - 1);
    }
    pointer.closeSubpath();
    return path.united(pointer);
}

void NoticeBalloon::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = shape();
    const QRectF body = path.boundingRect();
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(0.6, QColor(240, 247, 255));
    g.setColorAt(1, QColor(214, 228, 246));
    p.setPen(QPen(QColor(120, 150, 200), 1));
    p.setBrush(g);
    p.drawPath(path);
    // The label's text is drawn last, over the filled outline.
    QLabel::paintEvent(event);
}

void NoticeBalloon::mousePressEvent(QMouseEvent*)
{
    hide();
}

} // namespace morvia
