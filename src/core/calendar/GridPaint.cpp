#include "core/calendar/GridPaint.h"

#include <algorithm>

namespace morvia {

Rgb blueRamp(int a)
{
    a = std::clamp(a, 0, 255);
    const int x = a * 75 / 100;
    // The grid uses a up to 76; beyond 100 the red part would pass white.
    return {static_cast<uint8_t>(std::min(255, 180 + x)), static_cast<uint8_t>(std::min(255, 205 + 2 * x / 3)), 255};
}

Rgb lighten(Rgb c, int d)
{
    d = std::clamp(d, 0, 99);
    const int x = d * 75 / 100;
    auto up = [x](uint8_t k) { return static_cast<uint8_t>(k + x * (255 - k) / 75); };
    return {up(c.r), up(c.g), up(c.b)};
}

} // namespace morvia
