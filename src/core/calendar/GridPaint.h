#pragma once
// Plain drawing values the month grid hands to its painter: colours,
// rectangles, one-pixel spans. The core decides what goes where; the GUI only
// draws these.

#include <cstdint>

namespace morvia {

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Rectangles and spans use exclusive right and bottom ends.
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

struct Point
{
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A filled rectangle (one-pixel rows are rectangles one pixel high).
struct Fill
{
    Rect rect;
    Rgb colour;
};

// A one-pixel line from (x0, y0) towards (x1, y1), the end pixel excluded.
struct Segment
{
    Point from;
    Point to;
};

enum class TextAlign : uint8_t { Left, Centre, Right };

// The blue ramp b(a), a = 0..255: b(0) = (180, 205, 255).
Rgb blueRamp(int a);
// The colour c lightened by d (0..99): every component k moves to
// k + (x * (255 - k) / 75) with x = d * 75 / 100.
Rgb lighten(Rgb c, int d);

} // namespace morvia
