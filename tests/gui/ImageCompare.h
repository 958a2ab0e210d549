#pragma once
// Comparing pictures in the window tests. A picture that went through a
// pixmap (premultiplied alpha) or another colour conversion may come back one
// level off in a channel, and which way it rounds depends on the processor's
// conversion code: such pictures are compared within one level. Pictures
// drawn or copied without a conversion are compared exactly (tolerance 0).

#include <QImage>
#include <QString>

#include <cstdlib>

namespace morvia::test {

// Levels a channel may differ by after a pixmap round trip.
constexpr int kConversionTolerance = 1;

// Empty when both pictures have the same size and no channel of any pixel,
// alpha included, differs by more than `tolerance`; otherwise what differs:
// the sizes, or the first pixel that differs and how many do.
inline QString imageDifference(const QImage& actual, const QImage& expected, int tolerance)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    auto far = [tolerance](int x, int y) { return std::abs(x - y) > tolerance; };
    QString first;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* re = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = ra[x], pe = re[x];
            if (far(qRed(pa), qRed(pe)) || far(qGreen(pa), qGreen(pe)) || far(qBlue(pa), qBlue(pe))
                || far(qAlpha(pa), qAlpha(pe))) {
                if (differing++ == 0)
                    first = QStringLiteral("at %1,%2: #%3, expected #%4")
                                .arg(x)
                                .arg(y)
                                .arg(pa, 8, 16, QLatin1Char('0'))
                                .arg(pe, 8, 16, QLatin1Char('0'));
            }
        }
    }
    if (differing == 0)
        return QString();
    return QStringLiteral("%1 (%2 pixels differ by more than %3)").arg(first).arg(differing).arg(tolerance);
}

} // namespace morvia::test
