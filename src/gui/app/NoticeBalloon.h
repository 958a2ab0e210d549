#pragma once
// A balloon tip that renders HTML, shown at a point on the screen and hidden
// after a while or when clicked.

#include <QLabel>
#include <QTimer>

namespace morvia {

class NoticeBalloon : public QLabel
{
    Q_OBJECT

public:
    explicit NoticeBalloon(QWidget* parent = nullptr);

    // Shows `html` with its pointer at `anchor` (global coordinates), below or
    // above it as the screen allows.
    void showAt(const QString& html, const QPoint& anchor, int timeoutMs = 5000, int width = 0);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTimer m_hideTimer;
    bool m_pointsUp = true;
    int m_pointerX = 20;
};

} // namespace morvia
