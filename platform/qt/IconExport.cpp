// Build step: writes icon 152 as the PNG file the desktop entry names.
// Usage: brivon_icon_export OUTPUT.png
#include <cstdio>

#include "platform/qt/AppIconImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (!brivon::qtui::AppIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
