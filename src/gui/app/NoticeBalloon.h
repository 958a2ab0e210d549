#pragma once
// A balloon tip that renders HTML, shown at a point on the screen and hidden
// after a while or when clicked.

#include <QLabel>
#include <QPainterPath>
#include <QTimer>

namespace morvia {

class NoticeBalloon : public QLabel
{
    Q_OBJECT

public:
    explicit NoticeBalloon(QWidget* parent = nullptr);

    // Shows `html` with its pointer at `anchor` (global coordinates), below it
    // (or above it with preferAbove) as the screen allows.
    void showAt(const QString& html, const QPoint& anchor, int timeoutMs = 5000, int width = 0,
                bool preferAbove = false);
    // Where the pointer's tip is, in global coordinates (for tests).
    QPoint pointerTip() const { return mapToGlobal(QPoint(m_pointerX, m_pointsUp ? 0 : height() - 1)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPainterPath shape() const;

    bool m_translucent = true;
    QTimer m_hideTimer;
    bool m_pointsUp = true;
    int m_pointerX = 20;
};

} // namespace morvia
