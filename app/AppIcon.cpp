// Icon 152, drawn here: a rounded gamepad in the product's blue, two grips, a
// direction pad on the left, two buttons on the right and a down arrow (the update)
// above it. Computed once from shapes, so no binary art lives in the repository.
#include <cmath>

#include "app/DialogTemplate.h"

namespace brivon {
namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

bool InRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    const double cx = x < x0 + radius ? x0 + radius : (x > x1 - radius ? x1 - radius : x);
    const double cy = y < y0 + radius ? y0 + radius : (y > y1 - radius ? y1 - radius : y);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && std::hypot(x - cx, y - cy) <= radius;
}

bool InCircle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) <= r;
}

Rgba PixelAt(double x, double y) {
    const Rgba transparent{0, 0, 0, 0};
    const Rgba body{0x1E, 0x6F, 0xD9, 0xFF};
    const Rgba edge{0x0B, 0x3C, 0x80, 0xFF};
    const Rgba light{0xF2, 0xF5, 0xFA, 0xFF};
    const Rgba red{0xE5, 0x39, 0x35, 0xFF};
    const Rgba green{0x43, 0xA0, 0x47, 0xFF};

    // Update arrow above the pad.
    if (x >= 14.0 && x <= 18.0 && y >= 1.0 && y <= 7.0) return green;
    if (y > 7.0 && y <= 11.0 && std::fabs(x - 16.0) <= 11.0 - y) return green;

    const bool inBody = InRoundedRect(x, y, 2.0, 12.0, 30.0, 24.0, 5.0) || InCircle(x, y, 8.0, 24.0, 5.0) ||
                        InCircle(x, y, 24.0, 24.0, 5.0);
    if (!inBody) return transparent;
    const bool inInner = InRoundedRect(x, y, 3.0, 13.0, 29.0, 23.0, 4.0) || InCircle(x, y, 8.0, 24.0, 4.0) ||
                         InCircle(x, y, 24.0, 24.0, 4.0);
    if (!inInner) return edge;
    // Direction pad.
    if ((std::fabs(x - 9.0) <= 1.2 && std::fabs(y - 18.0) <= 4.0) ||
        (std::fabs(y - 18.0) <= 1.2 && std::fabs(x - 9.0) <= 4.0))
        return light;
    // Two buttons.
    if (InCircle(x, y, 21.5, 19.5, 1.8)) return red;
    if (InCircle(x, y, 25.0, 16.5, 1.8)) return light;
    return body;
}

}  // namespace

const IconPixels& AppIconPixels() {
    static const IconPixels kPixels = [] {
        IconPixels px{};
        for (int row = 0; row < kIconSize; ++row) {
            for (int col = 0; col < kIconSize; ++col) {
                const Rgba c = PixelAt(col + 0.5, row + 0.5);
                const size_t i = static_cast<size_t>(row * kIconSize + col) * 4;
                px[i + 0] = c.b;
                px[i + 1] = c.g;
                px[i + 2] = c.r;
                px[i + 3] = c.a;
            }
        }
        return px;
    }();
    return kPixels;
}

}  // namespace brivon
