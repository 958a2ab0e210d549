#include "gui/app/NoticeBalloon.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace morvia {

namespace {
constexpr int kPointer = 10;
}

NoticeBalloon::NoticeBalloon(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setObjectName(QStringLiteral("NoticeBalloon"));
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void NoticeBalloon::showAt(const QString& html, const QPoint& anchor, int timeoutMs, int width)
{
    QString text = html;
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    setText(text);
    setMaximumWidth(width > 0 ? width : 420);
    if (width > 0)
        setFixedWidth(width);
    else
        setMinimumWidth(0);
    adjustSize();
    const QRect screen = (QGuiApplication::screenAt(anchor) ? QGuiApplication::screenAt(anchor)
                                                            : QGuiApplication::primaryScreen())
                             ->availableGeometry();
    QSize s = sizeHint();
    s.rheight() += kPointer;
    m_pointsUp = anchor.y() + s.height() <= screen.bottom();
    int x = qBound(screen.left(), anchor.x() - 20, screen.right() - s.width());
    int y = m_pointsUp ? anchor.y() : anchor.y() - s.height();
    m_pointerX = qBound(12, anchor.x() - x, s.width() - 12);
    setContentsMargins(12, 8 + (m_pointsUp ? kPointer : 0), 12, 8 + (m_pointsUp ? 0 : kPointer));
    resize(s.width(), s.height() + 16);
    move(x, y);
    show();
    raise();
    m_hideTimer.start(timeoutMs);
}

void NoticeBalloon::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF body = QRectF(rect()).adjusted(1, 1 + (m_pointsUp ? kPointer : 0), -1, -1 - (m_pointsUp ? 0 : kPointer));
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
    path = path.united(pointer);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(0.6, QColor(240, 247, 255));
    g.setColorAt(1, QColor(214, 228, 246));
    p.setPen(QPen(QColor(120, 150, 200), 1));
    p.setBrush(g);
    p.drawPath(path);
    QLabel::paintEvent(event);
}

void NoticeBalloon::mousePressEvent(QMouseEvent*)
{
    hide();
}

} // namespace morvia
