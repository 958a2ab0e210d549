/*
 * Encodes an image as a single-frame GIF89a file with one global colour table and writes it to
 * path. writeGif first gathers the distinct opaque colours. If they don't fit, leaving one slot
 * for transparency, it switches to a fixed 252-entry colour cube. It then maps every pixel to a
 * palette index and LZW-compresses the indices with a code width that grows. Header, table,
 * optional transparency block, image descriptor and data are assembled in memory, then written
 * with one fwrite.
 */
#pragma once
// A small GIF89a writer for the pictures of the built-in pages (Qt reads GIF
// but cannot write it). Colours beyond 255 are reduced to a 6x7x6 cube; pixels
// with alpha below 128 become transparent.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>

#include <cstdio>

inline bool writeGif(const QImage& source, const QString& path)
{
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    QHash<QRgb, int> index;
    QVector<QRgb> palette;
    bool transparent = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            QRgb p = img.pixel(x, y);
            if (qAlpha(p) < 128) {
                transparent = true;
                continue;
            }
            QRgb key = qRgb(qRed(p), qGreen(p), qBlue(p));
            // Colours are gathered only until 256 are known, so a palette that reaches the limit
            // below may hide more colours and forces the cube.
            if (!index.contains(key) && palette.size() < 256) {
                index.insert(key, palette.size());
                palette.append(key);
            }
        }
    // A transparent image keeps one index for itself, so its opaque colours must stay below 255.
    const int limit = transparent ? 255 : 256;
    bool cube = palette.size() >= limit;
    if (cube) {
        palette.clear();
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.append(qRgb(r * 51, g * 255 / 6, b * 51));
    }
    const int transparentIndex = palette.size();
    if (transparent)
        palette.append(qRgb(255, 255, 255));
    // bits is the smallest power of two that holds the palette, never below 2: the 252-entry cube
    // plus a transparent slot gives 253 and bits = 8; three colours give 2.
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    if (bits < 2)
        bits = 2;
    QVector<uchar> pixels(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            QRgb p = img.pixel(x, y);
            int i;
            if (qAlpha(p) < 128)
                i = transparentIndex;
            else if (cube)
                i = ((qRed(p) + 25) / 51) * 42 + ((qGreen(p) * 6 + 127) / 255) * 6 + (qBlue(p) + 25) / 51;
            else
                i = index.value(qRgb(qRed(p), qGreen(p), qBlue(p)));
            pixels[y * w + x] = static_cast<uchar>(i);
        }

    QByteArray out("GIF89a");
    auto u16 = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    u16(w);
    u16(h);
    // Flags a global colour table and stores bits - 1 both as the colour resolution and as the
    // table size.
    out.append(char(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.append(char(0));
    out.append(char(0));
    // The table must have exactly 2^bits entries, so unused slots are padded with black.
    for (int i = 0; i < (1 << bits); ++i) {
        QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    if (transparent) {
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.append(char(transparentIndex));
        out.append(char(0));
    }
    out.append(',');
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    out.append(char(0));

    // LZW with variable code width.
    const int minCode = bits;
    out.append(char(minCode));
    QByteArray data;
    quint32 acc = 0;
    int accBits = 0;
    // clear and end follow the pixel codes, and new dictionary codes start right after end.
    const int clear = 1 << minCode, end = clear + 1;
    int codeSize = minCode + 1;
    QHash<quint32, int> dict;
    int next = end + 1;
    auto emitCode = [&](int code) {
        // Codes are packed least-significant bit first, and each whole byte is moved into data as
        // soon as it is complete.
        acc |= quint32(code) << accBits;
        accBits += codeSize;
        while (accBits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    emitCode(clear);
    int prefix = pixels.isEmpty() ? 0 : pixels[0];
    for (int i = 1; i < pixels.size(); ++i) {
        int c = pixels[i];
        // A dictionary key is the code of the current string with the next pixel index in its low
        // 8 bits.
        quint32 key = (quint32(prefix) << 8) | quint32(c);
        auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it.value();
            continue;
        }
        emitCode(prefix);
        // Once 4096 codes exist, the dictionary is reset with a clear code and starts again at the
        // smallest code width.
        if (next < 4096) {
            dict.insert(key, next++);
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else {
            emitCode(clear);
            dict.clear();
            next = end + 1;
            codeSize = minCode + 1;
        }
        prefix = c;
    }
    emitCode(prefix);
    emitCode(end);
    if (accBits > 0)
        data.append(char(acc & 0xFF));
    // Data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the zero byte
    // after them ends the image.
    for (int i = 0; i < data.size(); i += 255) {
        int n = qMin(255, int(data.size() - i));
        out.append(char(n));
        out.append(data.mid(i, n));
    }
    out.append(char(0));
    out.append(';');
    // Returns false only when the file cannot be opened.
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        return false;
    std::fwrite(out.constData(), 1, size_t(out.size()), f);
    std::fclose(f);
    return true;
}
