// Dialog template 102 and icon 152 as data: every front end builds its window from
// this, in dialog units, and the Windows resource script states the same values.
#pragma once

#include <array>
#include <cstdint>

namespace brivon {

inline constexpr int IDD_UPDATE_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 152;

enum class ControlKind { ProgressBar, PushButton, StaticCentered, StaticLeft };

struct DialogControlTemplate {
    ControlKind kind;
    const char* windowClass;  // Windows class name
    int id;
    const char* text;  // template text (a placeholder, replaced at start)
    int x, y, cx, cy;  // dialog units
    uint32_t style;
};

struct DialogTemplate {
    int id;
    uint32_t style;
    uint32_t exStyle;
    int x, y, cx, cy;     // dialog units
    const char* caption;  // placeholder: the title is set at start
    int fontPointSize;
    const char* fontFace;  // UTF-8
    int fontWeight;
    bool fontItalic;
    int fontCharset;
    std::array<DialogControlTemplate, 4> controls;  // creation and tab order
};

const DialogTemplate& UpdateDialogTemplate();

// Icon 152: 32 x 32 pixels, 32 bits per pixel, rows top to bottom, each pixel B, G, R, A.
inline constexpr int kIconSize = 32;
using IconPixels = std::array<uint8_t, kIconSize * kIconSize * 4>;
const IconPixels& AppIconPixels();

}  // namespace brivon
