#pragma once
// The screen capture dialog: a frozen copy of the primary screen shown in a
// frameless full-screen window on top of everything. The person drags a
// rectangle with the left button; a double click puts that part of the copy
// on the clipboard, Esc closes without copying. A right click drops a fixed
// selection so that the next drag starts a new one.
//
// Runs on the GUI thread only.

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>

class QScreen;

namespace morvia {

class CScreenDlg : public QDialog
{
    Q_OBJECT

public:
    // The notice shown when the desktop gives us no picture of the screen.
    static QString unsupportedNotice() { return QStringLiteral("当前桌面不支持截图。"); }

    // What the window calls for the capture command and Win+Z: takes the
    // copy (an X11 or offscreen grab, or the desktop portal in a Wayland
    // session) and runs the dialog modally. In a Wayland session the portal
    // answers later; the dialog then opens from the event loop. `notice`
    // receives the failure text.
    static void captureToClipboard(QWidget* parent, std::function<void(const QString&)> notice);

    // True in a Wayland session, also when Qt itself runs through XWayland,
    // whose root-window grab would miss the Wayland windows.
    static bool isWaylandSession();
    // The whole primary screen in device pixels; a null image when the
    // platform cannot grab it.
    static QImage grabPrimaryScreen();
    // The part of a picture of the whole desktop (as the portal gives it) that
    // the primary screen shows.
    static QImage primaryScreenPart(const QImage& desktop, QScreen* screen);

    // `screenCopy` is the frozen picture, in device pixels of `screen`
    // (primary screen when null); the window covers that screen.
    explicit CScreenDlg(const QImage& screenCopy, QWidget* parent = nullptr, QScreen* screen = nullptr);
    ~CScreenDlg() override;

    // OK: a fixed, non-empty rectangle dragged right and down goes to the
    // clipboard (its end point excluded), then the dialog closes.
    void accept() override;

    // State, in window coordinates (logical pixels), for the window's owner and tests.
    const QImage& screenCopy() const { return m_copy; }
    QPoint startPoint() const { return m_start; }
    QPoint endPoint() const { return m_end; }
    bool selecting() const { return m_selecting; }
    bool fixed() const { return m_fixed; }
    QRect infoBox() const { return m_infoRight ? m_rightBox : m_leftBox; }
    // The two text lines the info box shows now.
    QStringList infoLines() const;
    // The selection in device pixels of the copy; empty when nothing would be copied.
    QRect selectionInCopy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();
    void setChoosingCursor(bool choosing);
    QColor shownColorAt(QPoint point) const;
    QPoint toCopy(QPoint point) const;

    QImage m_copy;
    QImage m_pattern;
    qreal m_scale = 1.0; // device pixels of the copy per window pixel
    QPoint m_pointer;
    QPoint m_start;
    QPoint m_end;
    bool m_selecting = false;
    bool m_fixed = false;
    bool m_infoRight = false;
    QRect m_leftBox;
    QRect m_rightBox;
};

} // namespace morvia
