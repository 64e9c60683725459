#include "platform/qt/AppIconImage.h"

#include "app/DialogTemplate.h"

namespace brivon::qtui {

QImage AppIconImage() {
    // The pixels are stored B, G, R, A per pixel; built pixel by pixel so the result does not
    // depend on the machine's byte order.
    const auto& pixels = AppIconPixels();
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    for (int row = 0; row < kIconSize; ++row) {
        for (int col = 0; col < kIconSize; ++col) {
            const size_t i = static_cast<size_t>(row * kIconSize + col) * 4;
            image.setPixel(col, row, qRgba(pixels[i + 2], pixels[i + 1], pixels[i + 0], pixels[i + 3]));
        }
    }
    return image;
}

}  // namespace brivon::qtui
