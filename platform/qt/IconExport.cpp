// Build step: writes icon 152 as the PNG files the desktop entry names, one per size of the
// hicolor icon theme, below OUTPUT_DIR/hicolor/SIZExSIZE/apps/brivon-update.png.
// Usage: brivon_icon_export OUTPUT_DIR
#include <QDir>
#include <cstdio>

#include "app/DialogTemplate.h"
#include "platform/qt/AppIconImage.h"

namespace {

// The sizes desktops ask a hicolor theme for, from a menu entry to a software centre's page.
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon is 32 x 32 pixel art: whole multiples keep its pixels square and sharp, other sizes
// are filtered so they do not come out ragged.
QImage IconAt(const QImage& icon, int size) {
    if (size == brivon::kIconSize) return icon;
    const Qt::TransformationMode mode =
        size % brivon::kIconSize == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    return icon.scaled(size, size, Qt::IgnoreAspectRatio, mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QImage icon = brivon::qtui::AppIconImage();
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : kSizes) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/brivon-update.png");
        if (!QDir().mkpath(dir) || !IconAt(icon, size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
