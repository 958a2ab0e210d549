// Draws the pictures of the built-in pages and the program's icons into
// resources/, and the program icon's hicolor bitmaps into data/icons/. Run
// from the repository after changing a drawing:
//   cmake --build build --target draw_resources && build/src/gui/draw_resources resources data/icons
// The output is committed; the program never runs this tool.

#include "GifWriter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

namespace {

// Root directory that save() puts in front of every name; main sets it from the first argument,
// and hicolorIcons points it elsewhere for a while and then restores it.
QString g_out;

// Every picture starts here: a premultiplied ARGB image filled with fill, which is fully
// transparent by default, so anything left unpainted stays see-through in PNG and GIF output.
QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// Writes img under g_out, creating missing directories first, and chooses the encoder from the
// extension regardless of case; each file prints one "wrote" or "FAILED" line, and a failure does
// not stop the run.
void save(const QImage& img, const QString& name)
{
    const QString path = g_out + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool ok;
    if (name.endsWith(".gif", Qt::CaseInsensitive)) {
        ok = writeGif(img, path);
        // Reading the GIF back through Qt's own reader checks that writeGif produced a file Qt can
        // decode; a size mismatch counts as a failure even when writing succeeded.
        QImage back(path);
        ok = ok && back.size() == img.size();
    } else if (name.endsWith(".bmp", Qt::CaseInsensitive)) {
        // BMP is written without alpha, because the conversion to RGB32 drops it; that is why the
        // two BMP pictures are painted on an opaque white canvas.
        ok = img.convertToFormat(QImage::Format_RGB32).save(path, "BMP");
    } else {
        ok = img.save(path, "PNG");
    }
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
}

// Sizes the font in pixels rather than points, so text comes out the same size in the bitmap
// whatever the screen. The CJK family covers the Chinese chart text, and callers that draw Latin
// text replace the family afterwards while keeping size and weight.
QFont uiFont(int px, bool bold = false)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// --- Shapes shared by page pictures and icons ---------------------------------

void drawFolder(QPainter& p, QRectF r, QColor base)
{
    // Every coordinate is a fraction of r, so one drawing serves folders from 15 to 56 pixels
    // wide. Pen widths are clamped to at least one pixel: at w = 15, w / 48 is about 0.31, and
    // qMax lifts it to 1.0.
    const qreal w = r.width(), h = r.height();
    // The back panel with its tab is painted first, then the paper, then the front panel, so each
    // later shape covers the lower part of the one before; another order would put the paper in
    // front of the folder.
    QPainterPath back;
    back.moveTo(r.left(), r.top() + h * 0.18);
    back.lineTo(r.left() + w * 0.38, r.top() + h * 0.18);
    back.lineTo(r.left() + w * 0.46, r.top() + h * 0.28);
    back.lineTo(r.right(), r.top() + h * 0.28);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.setPen(QPen(base.darker(150), qMax(1.0, w / 48)));
    p.setBrush(base.darker(115));
    p.drawPath(back);
    // A sheet of paper peeking out.
    p.setPen(QPen(QColor(180, 180, 180), qMax(1.0, w / 64)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + w * 0.1, r.top() + h * 0.32, w * 0.8, h * 0.3));
    QPainterPath front;
    front.moveTo(r.left(), r.top() + h * 0.42);
    front.lineTo(r.right(), r.top() + h * 0.42);
    front.lineTo(r.right() - w * 0.04, r.bottom());
    front.lineTo(r.left() + w * 0.04, r.bottom());
    front.closeSubpath();
    // The front panel is lighter at its top and reaches base at its bottom, which shades the flap.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, base.lighter(125));
    g.setColorAt(1, base);
    p.setBrush(g);
    p.setPen(QPen(base.darker(150), qMax(1.0, w / 48)));
    p.drawPath(front);
}

void drawDocument(QPainter& p, QRectF r, QColor accent)
{
    // The folded corner is a square of side fold, taken from the width in both directions so it
    // stays square on tall pages; for the 40 by 56 page of FILE.BMP, fold is 11.2 pixels.
    const qreal w = r.width(), h = r.height(), fold = w * 0.28;
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(232, 240, 250));
    p.setBrush(g);
    p.setPen(QPen(QColor(110, 130, 160), qMax(1.0, w / 40)));
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(200, 214, 235));
    p.drawPath(corner);
    p.setPen(QPen(accent, qMax(1.0, h / 22), Qt::SolidLine, Qt::RoundCap));
    // Four writing lines start at 42% of the height and step by 14% to 84%; the last one stops 40%
    // from the right edge instead of 16%, so it reads as the end of a paragraph.
    for (int i = 0; i < 4; ++i) {
        qreal y = r.top() + h * (0.42 + i * 0.14);
        qreal right = r.right() - w * (i == 3 ? 0.4 : 0.16);
        p.drawLine(QPointF(r.left() + w * 0.16, y), QPointF(right, y));
    }
}

void drawMagnifier(QPainter& p, QRectF r, QColor color)
{
    // Only the width is used, so r should be square; a taller rect still gets a square drawing
    // anchored at its top left.
    const qreal s = r.width();
    QRectF lens(r.left() + s * 0.08, r.top() + s * 0.08, s * 0.56, s * 0.56);
    // The gradient's centre sits up and left of the lens centre to make a highlight, and both
    // stops are partly transparent, so what lies beneath shows through the glass.
    QRadialGradient g(lens.center() - QPointF(s * 0.08, s * 0.08), s * 0.35);
    g.setColorAt(0, QColor(255, 255, 255, 230));
    g.setColorAt(1, QColor(190, 225, 250, 200));
    p.setBrush(g);
    p.setPen(QPen(color, s * 0.09));
    p.drawEllipse(lens);
    p.setPen(QPen(color.darker(130), s * 0.14, Qt::SolidLine, Qt::RoundCap));
    // The handle runs from 60% of the size to 10% short of the bottom right corner, starting just
    // inside the lens outline.
    p.drawLine(QPointF(r.left() + s * 0.6, r.top() + s * 0.6), QPointF(r.right() - s * 0.1, r.bottom() - s * 0.1));
}

void drawRss(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(255, 170, 60));
    g.setColorAt(1, QColor(230, 100, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, s * 0.2, s * 0.2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.left() + s * 0.28, r.bottom() - s * 0.28), s * 0.1, s * 0.1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::FlatCap));
    // The arcs are centred on o near the bottom left corner. Qt angles count sixteenths of a
    // degree anticlockwise from three o'clock, so 0 to 90 * 16 draws the quarter circle that opens
    // toward the top right.
    QPointF o(r.left() + s * 0.2, r.bottom() - s * 0.2);
    for (qreal radius : {s * 0.36, s * 0.6}) {
        QRectF arc(o.x() - radius, o.y() - radius, radius * 2, radius * 2);
        p.drawArc(arc, 0, 90 * 16);
    }
}

// mood selects the face: 5 and 6 turn it red or blue, 3 closes one eye, and 2, 4, 7 and 8 pick
// other mouths; any other value, including 1, gets the plain yellow smile.
void drawSmiley(QPainter& p, QRectF r, int mood)
{
    const qreal s = r.width();
    QRadialGradient g(r.center() - QPointF(s * 0.15, s * 0.15), s * 0.6);
    QColor face = mood == 5 ? QColor(255, 140, 120) : mood == 6 ? QColor(150, 200, 255) : QColor(255, 215, 70);
    g.setColorAt(0, face.lighter(130));
    g.setColorAt(1, face.darker(110));
    p.setBrush(g);
    p.setPen(QPen(face.darker(170), s / 16));
    // Shrinking by one pixel keeps the outline, which is stroked centred on the edge, inside the
    // image.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.setBrush(QColor(70, 45, 20));
    p.setPen(Qt::NoPen);
    qreal ey = r.top() + s * 0.38;
    if (mood == 3) { // wink
        p.drawEllipse(QPointF(r.left() + s * 0.35, ey), s * 0.06, s * 0.08);
        p.setPen(QPen(QColor(70, 45, 20), s / 14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.left() + s * 0.58, ey), QPointF(r.left() + s * 0.72, ey));
    } else {
        p.drawEllipse(QPointF(r.left() + s * 0.35, ey), s * 0.06, s * 0.08);
        p.drawEllipse(QPointF(r.left() + s * 0.65, ey), s * 0.06, s * 0.08);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(70, 45, 20), s / 14, Qt::SolidLine, Qt::RoundCap));
    QRectF mouth(r.left() + s * 0.28, r.top() + s * 0.4, s * 0.44, s * 0.32);
    switch (mood) {
    case 2: // sad
        // The sad mouth is the upper arc, 30 to 150 degrees, of the mouth rectangle moved down, so
        // its ends curve downward.
        p.drawArc(mouth.translated(0, s * 0.22), 30 * 16, 120 * 16);
        break;
    case 4: // surprised
        p.drawEllipse(QPointF(r.center().x(), r.top() + s * 0.68), s * 0.08, s * 0.1);
        break;
    case 7: // neutral
        p.drawLine(QPointF(r.left() + s * 0.35, r.top() + s * 0.68), QPointF(r.left() + s * 0.65, r.top() + s * 0.68));
        break;
    case 8: // big grin
        p.setBrush(Qt::white);
        // A chord from 200 to 340 degrees closes the lower part of the mouth ellipse with a
        // straight edge, filled white as teeth.
        p.drawChord(mouth, 200 * 16, 140 * 16);
        break;
    default:
        // The smile is the arc from 210 to 330 degrees, the bottom of the mouth ellipse.
        p.drawArc(mouth, 210 * 16, 120 * 16);
    }
}

// --- Page pictures ------------------------------------------------------------

void pagePictures()
{
    {
        // The background is opaque white because BMP output keeps no alpha.
        QImage img = canvas(64, 64, Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawFolder(p, QRectF(4, 8, 56, 48), QColor(246, 192, 60));
        p.end();
        save(img, "DIR.BMP");
    }
    {
        QImage img = canvas(64, 64, Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawDocument(p, QRectF(12, 4, 40, 56), QColor(90, 140, 210));
        p.end();
        save(img, "FILE.BMP");
    }
    {
        QImage img = canvas(280, 46);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The folder sits left of the word, whose text box starts at 144 and spans the remaining
        // 136 pixels of the 280-pixel logo.
        drawFolder(p, QRectF(104, 8, 34, 30), QColor(246, 192, 60));
        QFont f = uiFont(28, true);
        f.setFamily(QStringLiteral("Noto Sans"));
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(f);
        QLinearGradient g(0, 6, 0, 40);
        g.setColorAt(0, QColor(40, 110, 210));
        g.setColorAt(1, QColor(20, 60, 150));
        // Text drawn with QPainter uses the pen, so a pen built on a gradient brush shades the
        // glyphs from lighter blue at their top to darker at their bottom.
        p.setPen(QPen(QBrush(g), 1));
        p.drawText(QRectF(144, 0, 136, 46), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Morvia"));
        p.end();
        save(img, "logo.png");
    }
    {
        QImage img = canvas(40, 40);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawMagnifier(p, QRectF(2, 2, 36, 36), QColor(40, 110, 200));
        p.end();
        save(img, "search_logo.png");
    }
    {
        QImage img = canvas(9, 9);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 200));
        // A small right-pointing triangle; the point's y of 4.5 lands on the middle of the 9-pixel
        // height.
        p.drawPolygon(QPolygonF({QPointF(2, 1), QPointF(8, 4.5), QPointF(2, 8)}));
        p.end();
        save(img, "arrow.png");
    }
    {
        QImage img = canvas(8, 26);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 26);
        g.setColorAt(0, QColor(250, 253, 255));
        g.setColorAt(0.5, QColor(226, 241, 252));
        g.setColorAt(1, QColor(200, 228, 248));
        p.fillRect(img.rect(), g);
        p.setPen(QColor(177, 233, 248));
        p.drawLine(0, 25, 7, 25);
        p.end();
        // fillRect covers every pixel with opaque colour, so writeGif writes no transparent index
        // here. With one colour per row there are at most 26 colours plus the bottom line's, well
        // inside its own palette.
        save(img, "header.gif");
    }
    // hover 0 draws the normal dark blue button into nav1_1.gif, and hover 1 draws the pale one
    // into nav1_2.gif. Pixels outside the rounded rectangle stay transparent and become the GIF's
    // transparent index.
    for (int hover = 0; hover < 2; ++hover) {
        QImage img = canvas(95, 30);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 30);
        if (hover) {
            g.setColorAt(0, QColor(255, 255, 255));
            g.setColorAt(1, QColor(214, 232, 252));
        } else {
            g.setColorAt(0, QColor(92, 150, 226));
            g.setColorAt(1, QColor(40, 92, 176));
        }
        p.setPen(QPen(hover ? QColor(120, 160, 220) : QColor(30, 70, 140), 1));
        p.setBrush(g);
        // The half-pixel offset puts the one-pixel border on pixel centres, so it stays sharp
        // instead of spreading over two rows.
        p.drawRoundedRect(QRectF(0.5, 0.5, 94, 29), 4, 4);
        p.setPen(QColor(255, 255, 255, hover ? 255 : 90));
        // A highlight line just below the top edge, opaque on the hover button and faint (alpha
        // 90) on the normal one.
        p.drawLine(QPointF(4, 1.5), QPointF(91, 1.5));
        p.end();
        save(img, hover ? "nav1_2.gif" : "nav1_1.gif");
    }
    {
        QImage img = canvas(120, 30);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 30);
        g.setColorAt(0, QColor(56, 102, 180));
        g.setColorAt(1, QColor(34, 74, 146));
        p.fillRect(img.rect(), g);
        p.setPen(QColor(90, 135, 205));
        // A light line on the top row and a dark line on the bottom row give the bar a raised
        // edge.
        p.drawLine(0, 0, 119, 0);
        p.setPen(QColor(24, 54, 110));
        p.drawLine(0, 29, 119, 29);
        p.end();
        save(img, "menu_bg.png");
    }
    {
        // A quiet wash across the top of the page, fading into white.
        QImage img = canvas(1920, 220, Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 220);
        g.setColorAt(0, QColor(231, 242, 253));
        g.setColorAt(1, Qt::white);
        p.fillRect(img.rect(), g);
        // Each band is bounded below by a sine curve and above by the top edge, and is filled with
        // translucent white, so where bands overlap near the top the wash turns lighter. Band i
        // starts 22 pixels lower than the one before, with a longer wavelength and a phase shift
        // of i, so the curves never line up.
        for (int i = 0; i < 3; ++i) {
            QPainterPath wave;
            wave.moveTo(0, 120 + i * 22);
            for (int x = 0; x <= 1920; x += 20)
                wave.lineTo(x, 120 + i * 22 + 18 * std::sin(x / (260.0 + i * 40) + i));
            wave.lineTo(1920, 0);
            wave.lineTo(0, 0);
            wave.closeSubpath();
            p.fillPath(wave, QColor(255, 255, 255, 60));
        }
        p.end();
        save(img, "BACKGROUND.PNG");
    }
    {
        // A folder with an upward arrow drawn over it, made of a shaft and two strokes that meet
        // at (8, 7).
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawFolder(p, QRectF(0.5, 2, 15, 13), QColor(246, 192, 60));
        p.setPen(QPen(QColor(30, 90, 190), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, 13), QPointF(8, 7));
        p.drawLine(QPointF(5.5, 9.5), QPointF(8, 7));
        p.drawLine(QPointF(10.5, 9.5), QPointF(8, 7));
        p.end();
        save(img, "up.png");
    }
    {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawRss(p, QRectF(0.5, 0.5, 15, 15));
        p.end();
        save(img, "rss.png");
    }
    {
        // The capture dialog's info box: a dark diagonal weave that keeps its
        // white text readable over any screen.
        QImage img = canvas(16, 16, QColor(34, 52, 88));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(52, 76, 122), 3));
        // Lines run at 45 degrees from the bottom edge to the top edge. k goes from -16 to 32 so
        // that lines entering from either side still cross the tile, and since the step of 8
        // divides the tile width of 16, each line continues into the next tile and the pattern
        // repeats without seams.
        for (int k = -16; k <= 32; k += 8)
            p.drawLine(QPointF(k, 16), QPointF(k + 16, 0));
        p.setPen(QPen(QColor(26, 40, 70), 1));
        // The thin dark lines fall halfway between the wide light ones, 4 pixels further along.
        for (int k = -16; k <= 32; k += 8)
            p.drawLine(QPointF(k + 4, 16), QPointF(k + 20, 0));
        p.end();
        save(img, "capture_pattern.png");
    }
    // Each mood from 1 to 8 becomes sysimage/emot/<mood>.gif. The antialiased rim has partial
    // alpha, and writeGif makes each rim pixel either fully transparent or fully opaque, cutting
    // at alpha 128.
    for (int mood = 1; mood <= 8; ++mood) {
        QImage img = canvas(24, 24);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawSmiley(p, QRectF(0, 0, 24, 24), mood);
        p.end();
        save(img, QStringLiteral("sysimage/emot/%1.gif").arg(mood));
    }
}

void demoPictures()
{
    {
        QImage img = canvas(480, 270);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 270);
        sky.setColorAt(0, QColor(40, 46, 110));
        sky.setColorAt(0.45, QColor(232, 110, 90));
        sky.setColorAt(0.7, QColor(252, 196, 110));
        sky.setColorAt(1, QColor(252, 226, 160));
        p.fillRect(img.rect(), sky);
        // The sun's gradient ends at alpha 0, so the glow fades into the sky with no visible rim.
        QRadialGradient sun(QPointF(300, 185), 60);
        sun.setColorAt(0, QColor(255, 250, 220));
        sun.setColorAt(0.5, QColor(255, 214, 120, 220));
        sun.setColorAt(1, QColor(255, 180, 100, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(sun);
        p.drawEllipse(QPointF(300, 185), 60, 60);
        QPainterPath hills;
        hills.moveTo(0, 270);
        for (int x = 0; x <= 480; x += 10)
            hills.lineTo(x, 200 + 18 * std::sin(x / 70.0) + 10 * std::sin(x / 23.0));
        hills.lineTo(480, 270);
        hills.closeSubpath();
        p.setBrush(QColor(44, 30, 52));
        p.drawPath(hills);
        p.setBrush(QColor(30, 20, 36));
        for (int i = 0; i < 5; ++i) { // a row of trees
            // Each tree's base follows a sine of its index, so the trees sit at slightly different
            // heights along the ridge.
            qreal x = 40 + i * 34, base = 212 + 8 * std::sin(i);
            p.drawPolygon(QPolygonF({QPointF(x, base - 46), QPointF(x - 11, base), QPointF(x + 11, base)}));
        }
        p.setPen(QPen(QColor(30, 20, 36), 2));
        for (int i = 0; i < 3; ++i) { // birds
            qreal x = 330 + i * 26, y = 70 + (i % 2) * 14;
            // Each bird is two upper half-ellipses side by side that meet at x.
            p.drawArc(QRectF(x - 8, y, 8, 6), 0, 180 * 16);
            p.drawArc(QRectF(x, y, 8, 6), 0, 180 * 16);
        }
        p.end();
        save(img, "demo/sunset.png");
    }
    {
        QImage img = canvas(480, 270, QColor(246, 238, 226));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(222, 206, 186)); // table cloth stripes
        // Each stripe is a parallelogram that leans 270 pixels sideways over the full 270-pixel
        // height; starting at x = -270 lets the leftmost stripes reach into the bottom left
        // corner.
        for (int x = -270; x < 480; x += 40)
            p.drawPolygon(QPolygonF({QPointF(x, 270), QPointF(x + 20, 270), QPointF(x + 290, 0), QPointF(x + 270, 0)}));
        // A translucent dark ellipse set a few pixels right of and below the plate acts as its
        // shadow, so it has to be drawn before the plate.
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(QPointF(246, 146), 118, 104);
        QRadialGradient plate(QPointF(240, 135), 115);
        plate.setColorAt(0, Qt::white);
        plate.setColorAt(0.8, QColor(245, 245, 250));
        plate.setColorAt(1, QColor(215, 218, 228));
        p.setBrush(plate);
        p.drawEllipse(QPointF(240, 135), 112, 100);
        p.setBrush(QColor(238, 236, 230));
        p.drawEllipse(QPointF(240, 135), 80, 70);
        p.setBrush(QColor(255, 250, 240)); // egg
        p.drawEllipse(QPointF(205, 118), 44, 36);
        p.setBrush(QColor(255, 190, 40));
        p.drawEllipse(QPointF(210, 116), 15, 14);
        p.setBrush(QColor(210, 150, 80)); // toast
        p.drawRoundedRect(QRectF(238, 120, 70, 58), 14, 14);
        p.setBrush(QColor(236, 196, 130));
        p.drawRoundedRect(QRectF(246, 128, 54, 42), 10, 10);
        p.setBrush(QColor(120, 170, 70)); // avocado slices
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(252 + i * 16, 150), 8, 14);
        const QColor berries[] = {QColor(70, 60, 150), QColor(200, 40, 70), QColor(90, 70, 170)};
        // Nine berries in rows of five: i % 5 is the column and i / 5 the row, so the second row
        // holds four, and the colours cycle with i % 3.
        for (int i = 0; i < 9; ++i) {
            p.setBrush(berries[i % 3]);
            p.drawEllipse(QPointF(190 + (i % 5) * 11, 165 + (i / 5) * 11), 6, 6);
        }
        // A white rim with a smaller brown circle of coffee inside it.
        p.setBrush(QColor(250, 250, 250)); // cup
        p.drawEllipse(QPointF(400, 70), 44, 44);
        p.setBrush(QColor(120, 70, 40));
        p.drawEllipse(QPointF(400, 70), 34, 34);
        p.end();
        save(img, "demo/breakfast.png");
    }
    {
        QImage img = canvas(480, 250, Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(uiFont(14, true));
        p.setPen(QColor(40, 60, 100));
        p.drawText(QRectF(0, 8, 480, 24), Qt::AlignCenter, QStringLiteral("查询耗时（毫秒，十万篇资料）"));
        p.setPen(QColor(220, 224, 232));
        for (int i = 0; i <= 4; ++i)
            p.drawLine(60, 210 - i * 40, 460, 210 - i * 40);
        p.setFont(uiFont(12));
        const char* labels[] = {"全文", "标题", "关键字", "附件"};
        const int values[] = {38, 120, 96, 22};
        const QColor colors[] = {QColor(60, 120, 210), QColor(240, 150, 60), QColor(90, 180, 120),
                                 QColor(170, 100, 200)};
        for (int i = 0; i < 4; ++i) {
            // Bars are 1.4 pixels per unit tall and rest on the baseline at y = 210, with left
            // edges 95 pixels apart from x = 90; for 120 the bar is 168 pixels high and its top is
            // at 42.
            QRectF bar(90 + i * 95, 210 - values[i] * 1.4, 56, values[i] * 1.4);
            QLinearGradient g(bar.topLeft(), bar.bottomLeft());
            g.setColorAt(0, colors[i].lighter(120));
            g.setColorAt(1, colors[i]);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(bar, 4, 4);
            p.setPen(QColor(60, 60, 60));
            // The 96-pixel label box starts 20 pixels left of the 56-pixel bar, so its centre
            // (left + 28) matches the bar's; the value sits in a box just above the bar's top.
            p.drawText(QRectF(bar.left() - 20, 214, 96, 20), Qt::AlignCenter, QString::fromUtf8(labels[i]));
            p.drawText(QRectF(bar.left() - 20, bar.top() - 20, 96, 18), Qt::AlignCenter, QString::number(values[i]));
        }
        p.end();
        save(img, "demo/chart.png");
    }
}

// --- Program icons ----------------------------------------------------------------

// The program icon is drawn once, as the SVG of data/icons; every bitmap of it
// (hicolor sizes, the window's and the tree's copies) is rendered from there.
QSvgRenderer* g_programIcon = nullptr;

// Renders the program's SVG scaled into r; while g_programIcon is null, before main sets it,
// nothing is drawn.
void drawCabinet(QPainter& p, QRectF r)
{
    if (g_programIcon)
        g_programIcon->render(&p, r);
}

// A block arrow whose point lies 10% in from the chosen side and whose shaft spans 35% to 65% of
// the height; left picks the direction, and every size comes from the width.
void drawArrow(QPainter& p, QRectF r, bool left, QColor c)
{
    const qreal s = r.width();
    QPainterPath a;
    if (left) {
        a.moveTo(r.left() + s * 0.1, r.center().y());
        a.lineTo(r.left() + s * 0.5, r.top() + s * 0.15);
        a.lineTo(r.left() + s * 0.5, r.top() + s * 0.35);
        a.lineTo(r.right() - s * 0.1, r.top() + s * 0.35);
        a.lineTo(r.right() - s * 0.1, r.bottom() - s * 0.35);
        a.lineTo(r.left() + s * 0.5, r.bottom() - s * 0.35);
        a.lineTo(r.left() + s * 0.5, r.bottom() - s * 0.15);
    } else {
        a.moveTo(r.right() - s * 0.1, r.center().y());
        a.lineTo(r.right() - s * 0.5, r.top() + s * 0.15);
        a.lineTo(r.right() - s * 0.5, r.top() + s * 0.35);
        a.lineTo(r.left() + s * 0.1, r.top() + s * 0.35);
        a.lineTo(r.left() + s * 0.1, r.bottom() - s * 0.35);
        a.lineTo(r.right() - s * 0.5, r.bottom() - s * 0.35);
        a.lineTo(r.right() - s * 0.5, r.bottom() - s * 0.15);
    }
    a.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.lighter(140));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(140), s / 24));
    p.setBrush(g);
    p.drawPath(a);
}

using Painter = void (*)(QPainter&, QRectF);

void iconNew(QPainter& p, QRectF r)
{
    // The document is narrowed by 12% on each side, and a green badge with a white plus covers its
    // bottom right corner.
    drawDocument(p, r.adjusted(r.width() * 0.12, 0, -r.width() * 0.12, 0), QColor(90, 140, 210));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 170, 80));
    const qreal s = r.width();
    p.drawEllipse(QPointF(r.right() - s * 0.22, r.bottom() - s * 0.22), s * 0.2, s * 0.2);
    p.setPen(QPen(Qt::white, s / 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.right() - s * 0.32, r.bottom() - s * 0.22),
               QPointF(r.right() - s * 0.12, r.bottom() - s * 0.22));
    p.drawLine(QPointF(r.right() - s * 0.22, r.bottom() - s * 0.32),
               QPointF(r.right() - s * 0.22, r.bottom() - s * 0.12));
}
void iconOpen(QPainter& p, QRectF r)
{
    // The folder is squeezed vertically a little more at the top than at the bottom, so it sits
    // low in the square.
    drawFolder(p, r.adjusted(0, r.height() * 0.08, 0, -r.height() * 0.05), QColor(246, 192, 60));
}
void iconBack(QPainter& p, QRectF r)
{
    drawArrow(p, r, true, QColor(50, 130, 70));
}
void iconForward(QPainter& p, QRectF r)
{
    drawArrow(p, r, false, QColor(50, 130, 70));
}
void iconRefresh(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(40, 120, 200), s * 0.14, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    QRectF ring = r.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18);
    // The ring leaves a 90-degree gap: the arc starts at 60 degrees and runs 270 degrees
    // anticlockwise. The arrowhead sits at the arc's start, and its y term is subtracted because
    // Qt's y axis points down while its angles turn anticlockwise.
    p.drawArc(ring, 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 200));
    QPointF tip(ring.center().x() + ring.width() / 2 * std::cos(M_PI / 3),
                ring.center().y() - ring.height() / 2 * std::sin(M_PI / 3));
    p.drawPolygon(
        QPolygonF({tip + QPointF(-s * 0.2, -s * 0.12), tip + QPointF(s * 0.16, -s * 0.16), tip + QPointF(0, s * 0.2)}));
}
void iconHome(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QPainterPath roof;
    roof.moveTo(r.left() + s * 0.05, r.top() + s * 0.5);
    roof.lineTo(r.center().x(), r.top() + s * 0.08);
    roof.lineTo(r.right() - s * 0.05, r.top() + s * 0.5);
    p.setPen(QPen(QColor(190, 60, 40), s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Walls and door are filled and outlined before the roof is stroked, so the roof line lies
    // over the top of the walls; the door ends exactly at the wall's bottom, 92% of the size.
    QRectF house(r.left() + s * 0.2, r.top() + s * 0.42, s * 0.6, s * 0.5);
    p.fillRect(house, QColor(250, 240, 220));
    p.setPen(QPen(QColor(120, 90, 60), s / 24));
    p.drawRect(house);
    p.fillRect(QRectF(r.center().x() - s * 0.08, r.top() + s * 0.62, s * 0.16, s * 0.3), QColor(120, 80, 50));
    p.setPen(QPen(QColor(190, 60, 40), s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(roof);
}
void iconEdit(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    // save and restore keep the rotation from leaking into later drawing on the same painter,
    // which matters where several icons share one painter, as in the tree strip.
    p.save();
    p.translate(r.center());
    p.rotate(45);
    p.setPen(QPen(QColor(120, 80, 20), s / 24));
    p.setBrush(QColor(250, 200, 60));
    // The pencil is built along the y axis around the origin and turned 45 degrees about the
    // icon's centre: body in the middle, pink eraser at the top end, wood tip at the bottom.
    p.drawRect(QRectF(-s * 0.12, -s * 0.42, s * 0.24, s * 0.62));
    p.setBrush(QColor(240, 150, 150));
    p.drawRect(QRectF(-s * 0.12, -s * 0.48, s * 0.24, s * 0.1));
    p.setBrush(QColor(240, 220, 180));
    p.drawPolygon(QPolygonF({QPointF(-s * 0.12, s * 0.2), QPointF(s * 0.12, s * 0.2), QPointF(0, s * 0.44)}));
    p.restore();
}
void iconSave(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    // A disk shape inset by 10%, with a pale shutter at its top and a white label in its lower
    // half.
    QRectF d = r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    p.setPen(QPen(QColor(30, 50, 100), s / 24));
    p.setBrush(QColor(60, 100, 180));
    p.drawRoundedRect(d, s * 0.06, s * 0.06);
    p.setBrush(QColor(230, 236, 245));
    p.drawRect(QRectF(d.left() + s * 0.14, d.top(), s * 0.5, s * 0.28));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(d.left() + s * 0.1, d.top() + s * 0.42, d.width() - s * 0.2, s * 0.36));
}
void iconCopy(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    drawDocument(p, QRectF(r.left() + s * 0.08, r.top() + s * 0.04, s * 0.56, s * 0.7), QColor(120, 150, 200));
    // The back document comes first, and the front one overlaps its lower right, offset 28% right
    // and 22% down.
    drawDocument(p, QRectF(r.left() + s * 0.36, r.top() + s * 0.26, s * 0.56, s * 0.7), QColor(90, 140, 210));
}
void iconCut(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(110, 110, 120), s * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.08), QPointF(r.left() + s * 0.62, r.top() + s * 0.66));
    p.drawLine(QPointF(r.right() - s * 0.3, r.top() + s * 0.08), QPointF(r.right() - s * 0.62, r.top() + s * 0.66));
    p.setPen(QPen(QColor(200, 40, 40), s * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(r.left() + s * 0.28, r.bottom() - s * 0.2), s * 0.14, s * 0.14);
    p.drawEllipse(QPointF(r.right() - s * 0.28, r.bottom() - s * 0.2), s * 0.14, s * 0.14);
}
void iconPaste(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(110, 70, 30), s / 24));
    p.setBrush(QColor(200, 140, 80));
    p.drawRoundedRect(r.adjusted(s * 0.12, s * 0.1, -s * 0.22, -s * 0.06), s * 0.06, s * 0.06);
    p.setBrush(QColor(160, 160, 170));
    // The grey clip is drawn over the top edge of the board, and the document then covers the
    // board's lower right.
    p.drawRoundedRect(QRectF(r.left() + s * 0.3, r.top() + s * 0.04, s * 0.26, s * 0.14), s * 0.04, s * 0.04);
    drawDocument(p, QRectF(r.left() + s * 0.42, r.top() + s * 0.34, s * 0.5, s * 0.62), QColor(90, 140, 210));
}
void iconFind(QPainter& p, QRectF r)
{
    drawMagnifier(p, r, QColor(40, 110, 200));
}
void iconDirPage(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    drawFolder(p, r.adjusted(0, s * 0.06, 0, -s * 0.06), QColor(246, 192, 60));
    p.setPen(QPen(QColor(150, 100, 20), s / 14, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 2; ++i)
        p.drawLine(QPointF(r.left() + s * 0.24, r.top() + s * (0.62 + i * 0.14)),
                   QPointF(r.right() - s * 0.24, r.top() + s * (0.62 + i * 0.14)));
}
void iconPrint(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(70, 70, 80), s / 24));
    p.setBrush(Qt::white);
    // The paper is drawn first so the printer body covers its lower part; the output sheet and the
    // green light follow the body so they lie on top.
    p.drawRect(QRectF(r.left() + s * 0.26, r.top() + s * 0.06, s * 0.48, s * 0.36));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(150, 155, 165));
    g.setColorAt(1, QColor(90, 95, 105));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r.left() + s * 0.06, r.top() + s * 0.36, s * 0.88, s * 0.38), s * 0.06, s * 0.06);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + s * 0.24, r.top() + s * 0.6, s * 0.52, s * 0.34));
    p.setBrush(QColor(80, 200, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(r.right() - s * 0.18, r.top() + s * 0.48), s * 0.04, s * 0.04);
}
void iconHighlight(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    // The yellow band is drawn first so the rotated marker lies over it, with its dark tip
    // narrowing toward the band.
    p.fillRect(QRectF(r.left() + s * 0.06, r.bottom() - s * 0.22, s * 0.88, s * 0.16), QColor(255, 235, 60));
    p.save();
    p.translate(r.center() + QPointF(s * 0.06, -s * 0.08));
    p.rotate(40);
    p.setPen(QPen(QColor(60, 60, 60), s / 24));
    p.setBrush(QColor(250, 220, 40));
    p.drawRoundedRect(QRectF(-s * 0.14, -s * 0.4, s * 0.28, s * 0.56), s * 0.05, s * 0.05);
    p.setBrush(QColor(60, 60, 60));
    p.drawPolygon(QPolygonF({QPointF(-s * 0.14, s * 0.16), QPointF(s * 0.14, s * 0.16), QPointF(s * 0.04, s * 0.34),
                             QPointF(-s * 0.04, s * 0.34)}));
    p.restore();
}
void iconCalendar(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QRectF page = r.adjusted(s * 0.08, s * 0.12, -s * 0.08, -s * 0.06);
    p.setPen(QPen(QColor(90, 90, 100), s / 24));
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, s * 0.06, s * 0.06);
    p.setBrush(QColor(210, 50, 50));
    p.drawRoundedRect(QRectF(page.left(), page.top(), page.width(), s * 0.22), s * 0.06, s * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 130, 150));
    // A 4 by 3 grid of day squares; the two rings are drawn last so they stick up over the red
    // header.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            p.drawRect(
                QRectF(page.left() + s * (0.08 + x * 0.19), page.top() + s * (0.3 + y * 0.16), s * 0.1, s * 0.08));
    p.setPen(QPen(QColor(80, 80, 90), s / 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(page.left() + s * 0.2, r.top() + s * 0.06), QPointF(page.left() + s * 0.2, r.top() + s * 0.2));
    p.drawLine(QPointF(page.right() - s * 0.2, r.top() + s * 0.06), QPointF(page.right() - s * 0.2, r.top() + s * 0.2));
}
void iconRss(QPainter& p, QRectF r)
{
    drawRss(p, r.adjusted(r.width() * 0.06, r.width() * 0.06, -r.width() * 0.06, -r.width() * 0.06));
}
void iconCapture(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(40, 40, 50), s / 24));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(110, 115, 130));
    g.setColorAt(1, QColor(60, 64, 76));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r.left() + s * 0.06, r.top() + s * 0.26, s * 0.88, s * 0.6), s * 0.1, s * 0.1);
    p.drawRect(QRectF(r.left() + s * 0.34, r.top() + s * 0.14, s * 0.3, s * 0.14));
    QRadialGradient lens(r.center() + QPointF(-s * 0.05, s * 0.02), s * 0.22);
    lens.setColorAt(0, QColor(150, 200, 255));
    lens.setColorAt(1, QColor(20, 40, 90));
    p.setBrush(lens);
    p.drawEllipse(r.center() + QPointF(0, s * 0.06), s * 0.2, s * 0.2);
}
void iconHelp(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QRadialGradient g(r.center() - QPointF(s * 0.15, s * 0.15), s * 0.6);
    g.setColorAt(0, QColor(110, 170, 255));
    g.setColorAt(1, QColor(30, 90, 190));
    p.setPen(QPen(QColor(20, 60, 140), s / 24));
    p.setBrush(g);
    p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
    // The pixel size is 62% of the width, so the mark scales with the icon: at 48 pixels the size
    // is int(29.76) = 29.
    QFont f = uiFont(int(s * 0.62), true);
    f.setFamily(QStringLiteral("Noto Sans"));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}
void iconAbout(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(20, 110, 80), s / 24));
    p.setBrush(QColor(60, 170, 120));
    p.drawEllipse(r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
    QFont f = uiFont(int(s * 0.6), true);
    f.setFamily(QStringLiteral("Noto Serif"));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("i"));
}
void iconSidebar(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QRectF w = r.adjusted(s * 0.06, s * 0.12, -s * 0.06, -s * 0.12);
    p.setPen(QPen(QColor(60, 70, 90), s / 20));
    p.setBrush(Qt::white);
    p.drawRoundedRect(w, s * 0.06, s * 0.06);
    p.setBrush(QColor(90, 140, 210));
    // The blue side panel fills the left 34% of the window's width.
    p.drawRect(QRectF(w.left(), w.top(), w.width() * 0.34, w.height()));
}
void iconStats(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    const QColor colors[] = {QColor(60, 120, 210), QColor(240, 150, 60), QColor(90, 180, 120)};
    const qreal heights[] = {0.45, 0.75, 0.6};
    p.setPen(Qt::NoPen);
    // Three bars of 45%, 75% and 60% of the size, all ending 8% above the bottom, just over the
    // base line drawn after them.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colors[i]);
        p.drawRoundedRect(
            QRectF(r.left() + s * (0.1 + i * 0.28), r.bottom() - s * (0.08 + heights[i]), s * 0.22, s * heights[i]),
            s * 0.04, s * 0.04);
    }
    p.setPen(QPen(QColor(80, 80, 90), s / 20));
    p.drawLine(QPointF(r.left() + s * 0.04, r.bottom() - s * 0.06),
               QPointF(r.right() - s * 0.04, r.bottom() - s * 0.06));
}
void iconExit(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(200, 50, 40), s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QRectF ring = r.adjusted(s * 0.16, s * 0.18, -s * 0.16, -s * 0.14);
    // The ring is open at the top: the arc starts at 120 degrees and spans 300, leaving a gap
    // around 90 degrees for the vertical stroke from the top down to the centre.
    p.drawArc(ring, 120 * 16, 300 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + s * 0.08), QPointF(r.center().x(), r.center().y()));
}
void iconTips(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QRadialGradient g(r.center() - QPointF(0, s * 0.12), s * 0.4);
    g.setColorAt(0, QColor(255, 250, 200));
    g.setColorAt(1, QColor(250, 200, 40));
    p.setPen(QPen(QColor(170, 120, 0), s / 24));
    p.setBrush(g);
    p.drawEllipse(QPointF(r.center().x(), r.top() + s * 0.4), s * 0.3, s * 0.3);
    p.setBrush(QColor(150, 150, 160));
    // The bulb comes first, and its grey base is drawn below and over the bulb's lower edge.
    p.drawRoundedRect(QRectF(r.center().x() - s * 0.14, r.top() + s * 0.68, s * 0.28, s * 0.24), s * 0.05, s * 0.05);
}
void iconCabinet(QPainter& p, QRectF r)
{
    drawCabinet(p, r);
}
void iconGlobe(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QRadialGradient g(r.center() - QPointF(s * 0.15, s * 0.15), s * 0.6);
    g.setColorAt(0, QColor(150, 210, 255));
    g.setColorAt(1, QColor(30, 110, 200));
    p.setPen(QPen(QColor(20, 70, 150), s / 24));
    p.setBrush(g);
    QRectF c = r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
    p.drawEllipse(c);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 170), s / 24));
    // A meridian ellipse, narrowed by 30% on each side, and an equator line in translucent white
    // over the sphere.
    p.drawEllipse(c.adjusted(c.width() * 0.3, 0, -c.width() * 0.3, 0));
    p.drawLine(QPointF(c.left(), c.center().y()), QPointF(c.right(), c.center().y()));
}
void iconStar(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    QPolygonF star;
    // Ten points alternate between an outer radius of 0.46 and an inner radius of 0.2 of the size,
    // 36 degrees apart and starting straight up at -90 degrees, which gives a five-pointed star.
    for (int i = 0; i < 10; ++i) {
        qreal rad = (i % 2 ? 0.2 : 0.46) * s, a = -M_PI / 2 + i * M_PI / 5;
        star << r.center() + QPointF(rad * std::cos(a), rad * std::sin(a));
    }
    p.setPen(QPen(QColor(200, 130, 0), s / 24));
    p.setBrush(QColor(255, 200, 40));
    p.drawPolygon(star);
}
void iconLink(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.setPen(QPen(QColor(40, 120, 200), s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.save();
    p.translate(r.center());
    p.rotate(-45);
    // The two links are built horizontal around the origin and overlap by 8% of the size; turning
    // by -45 degrees makes the chain run from bottom left to top right.
    p.drawRoundedRect(QRectF(-s * 0.42, -s * 0.14, s * 0.46, s * 0.28), s * 0.14, s * 0.14);
    p.drawRoundedRect(QRectF(-s * 0.04, -s * 0.14, s * 0.46, s * 0.28), s * 0.14, s * 0.14);
    p.restore();
}
void iconTools(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    p.save();
    p.translate(r.center());
    p.rotate(45);
    p.setPen(QPen(QColor(80, 80, 90), s / 24));
    p.setBrush(QColor(160, 165, 175));
    p.drawRoundedRect(QRectF(-s * 0.08, -s * 0.2, s * 0.16, s * 0.62), s * 0.05, s * 0.05);
    QPainterPath head;
    head.addEllipse(QPointF(0, -s * 0.26), s * 0.2, s * 0.2);
    QPainterPath notch;
    notch.addRect(QRectF(-s * 0.07, -s * 0.5, s * 0.14, s * 0.22));
    // The wrench head is a circle with a rectangular notch cut out by path subtraction, set on the
    // end of the rotated handle.
    p.drawPath(head.subtracted(notch));
    p.restore();
}
void iconFolderOpen(QPainter& p, QRectF r)
{
    const qreal s = r.width();
    // Same folder as iconFolder, in a lighter yellow.
    drawFolder(p, r.adjusted(0, s * 0.06, 0, -s * 0.06), QColor(250, 206, 90));
}
void iconDocSelected(QPainter& p, QRectF r)
{
    // Differs from iconDoc only in the orange accent of its writing lines.
    drawDocument(p, r.adjusted(r.width() * 0.14, 0, -r.width() * 0.14, 0), QColor(220, 110, 40));
}
void iconDoc(QPainter& p, QRectF r)
{
    drawDocument(p, r.adjusted(r.width() * 0.14, 0, -r.width() * 0.14, 0), QColor(90, 140, 210));
}
void iconFolder(QPainter& p, QRectF r)
{
    drawFolder(p, r.adjusted(0, r.height() * 0.06, 0, -r.height() * 0.06), QColor(246, 192, 60));
}
void iconProduct(QPainter& p, QRectF r)
{
    drawCabinet(p, r);
}
// Draws nothing, so the cells it fills in the tree strip stay transparent.
void iconBlank(QPainter&, QRectF)
{
}

// The calendar's day-list icons, drawn at 16 pixels: income headers, other
// headers, appointments.
void iconIncomeHeader(QPainter& p, QRectF r)
{
    // Drawn for 16 pixels, so the pens use fixed pixel widths instead of fractions of the size.
    const qreal s = r.width();
    const QRectF coin = r.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06);
    p.setPen(QPen(QColor(150, 110, 10), 1));
    p.setBrush(QColor(250, 200, 50));
    p.drawEllipse(coin);
    // A yuan sign.
    p.setPen(QPen(QColor(120, 80, 0), 1.3, Qt::SolidLine, Qt::RoundCap));
    // Two strokes meet at mid to form the V, a stem drops from mid to near the coin's bottom, and
    // two crossbars sit just below mid.
    const qreal cx = coin.center().x(), top = coin.top() + s * 0.2, mid = coin.top() + s * 0.45;
    p.drawLine(QPointF(cx - s * 0.18, top), QPointF(cx, mid));
    p.drawLine(QPointF(cx + s * 0.18, top), QPointF(cx, mid));
    p.drawLine(QPointF(cx, mid), QPointF(cx, coin.bottom() - s * 0.14));
    p.drawLine(QPointF(cx - s * 0.16, mid + s * 0.04), QPointF(cx + s * 0.16, mid + s * 0.04));
    p.drawLine(QPointF(cx - s * 0.16, mid + s * 0.2), QPointF(cx + s * 0.16, mid + s * 0.2));
}
void iconOtherHeader(QPainter& p, QRectF r)
{
    // A small sheet with a folded corner and two lines of writing.
    const qreal s = r.width();
    QPainterPath sheet;
    sheet.moveTo(r.left() + s * 0.18, r.top() + s * 0.06);
    sheet.lineTo(r.left() + s * 0.6, r.top() + s * 0.06);
    sheet.lineTo(r.left() + s * 0.82, r.top() + s * 0.28);
    sheet.lineTo(r.left() + s * 0.82, r.bottom() - s * 0.06);
    sheet.lineTo(r.left() + s * 0.18, r.bottom() - s * 0.06);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QPen(QColor(70, 120, 200), 1));
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.5), QPointF(r.left() + s * 0.7, r.top() + s * 0.5));
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.7), QPointF(r.left() + s * 0.7, r.top() + s * 0.7));
}
void iconAppointment(QPainter& p, QRectF r)
{
    // A clock face.
    const qreal s = r.width();
    const QRectF face = r.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
    p.setPen(QPen(QColor(40, 90, 170), 1.2));
    p.setBrush(QColor(235, 243, 255));
    p.drawEllipse(face);
    p.setPen(QPen(QColor(30, 30, 60), 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = face.center();
    // One hand points to twelve and the other to three.
    p.drawLine(c, QPointF(c.x(), face.top() + s * 0.18));
    p.drawLine(c, QPointF(face.right() - s * 0.2, c.y()));
}

// Paints one icon function into a transparent square of size pixels, passing the whole square as
// r; the painter is ended before the image is returned, so all drawing has been applied.
QImage render(Painter f, int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    f(p, QRectF(0, 0, size, size));
    p.end();
    return img;
}

void programIcons()
{
    // Each entry is rendered at 48 pixels into icons/<name>.png.
    const std::pair<const char*, Painter> icons[] = {
        {"new", iconNew},         {"open", iconOpen},       {"back", iconBack},           {"forward", iconForward},
        {"refresh", iconRefresh}, {"home", iconHome},       {"edit", iconEdit},           {"save", iconSave},
        {"copy", iconCopy},       {"cut", iconCut},         {"paste", iconPaste},         {"find", iconFind},
        {"dirpage", iconDirPage}, {"print", iconPrint},     {"highlight", iconHighlight}, {"calendar", iconCalendar},
        {"rss", iconRss},         {"capture", iconCapture}, {"help", iconHelp},           {"about", iconAbout},
        {"sidebar", iconSidebar}, {"stats", iconStats},     {"exit", iconExit},           {"tips", iconTips},
        {"cabinet", iconCabinet}, {"globe", iconGlobe},     {"star", iconStar},           {"link", iconLink},
        {"tools", iconTools},
    };
    for (const auto& [name, f] : icons)
        save(render(f, 48), QStringLiteral("icons/%1.png").arg(QString::fromLatin1(name)));
    // The product icon also gets a 256-pixel copy, and the three calendar icons are rendered at 16
    // pixels, the size they are drawn for.
    save(render(iconProduct, 256), "icons/morvia.png");
    save(render(iconIncomeHeader, 16), "icons/calendar_income.png");
    save(render(iconOtherHeader, 16), "icons/calendar_header.png");
    save(render(iconAppointment, 16), "icons/calendar_appointment.png");

    // The tree's image strip: 20 square images side by side.
    const Painter strip[20] = {iconProduct,     iconProduct, iconFolder,  iconFolderOpen, iconDoc,
                               iconDocSelected, iconHelp,    iconCabinet, iconRefresh,    iconGlobe,
                               iconCalendar,    iconRss,     iconLink,    iconStar,       iconTools,
                               iconBlank,       iconBlank,   iconBlank,   iconBlank,      iconBlank};
    // Icon i of strip is drawn in a 28-pixel square inset by 2 at x = i * 32 + 2, so cell 3 starts
    // at 98; the last five cells are left empty by iconBlank.
    const int cell = 32;
    QImage img = canvas(cell * 20, cell);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < 20; ++i)
        strip[i](p, QRectF(i * cell + 2, 2, cell - 4, cell - 4));
    p.end();
    save(img, "icons/tree_strip.png");
}

// The sizes a desktop's menus, panels and trays ask the hicolor theme for.
void hicolorIcons(const QString& iconDir)
{
    // save() always writes under g_out, so the loop runs with it pointed at the hicolor directory,
    // and the resources directory is put back afterwards.
    const QString resources = g_out;
    g_out = iconDir + QStringLiteral("/hicolor");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        save(render(iconProduct, size), QStringLiteral("%1x%1/apps/morvia.png").arg(size));
    g_out = resources;
}

} // namespace

int main(int argc, char** argv)
{
    // An application object has to exist before any painting, because fonts and text rendering in
    // QPainter depend on it.
    QApplication app(argc, argv);
    // Argument one is the resources directory and argument two the icon directory; without them,
    // resources and data/icons relative to the current directory are used.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QString iconDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("data/icons");
    // The SVG is read before anything is drawn, and if it cannot be parsed the tool exits with 1
    // without writing a file.
    QSvgRenderer programIcon(iconDir + QStringLiteral("/morvia.svg"));
    if (!programIcon.isValid()) {
        std::fprintf(stderr, "cannot read %s/morvia.svg\n", qPrintable(iconDir));
        return 1;
    }
    // programIcon lives on main's stack until return, so the pointer stays valid through all four
    // drawing steps.
    g_programIcon = &programIcon;
    pagePictures();
    demoPictures();
    programIcons();
    // hicolorIcons runs last and restores g_out itself.
    hicolorIcons(iconDir);
    return 0;
}
