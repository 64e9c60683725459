// The window frame the dialog asks an X11 window manager for.
#pragma once

class QWidget;

namespace brivon::qtui {

// Motif window manager hints (the _MOTIF_WM_HINTS property): which functions the window
// manager offers and which parts of the frame it draws.
inline constexpr unsigned kMotifHintFunctions = 1u << 0;
inline constexpr unsigned kMotifHintDecorations = 1u << 1;
inline constexpr unsigned kMotifFunctionResize = 1u << 1;
inline constexpr unsigned kMotifFunctionMove = 1u << 2;
inline constexpr unsigned kMotifFunctionMinimize = 1u << 3;
inline constexpr unsigned kMotifFunctionMaximize = 1u << 4;
inline constexpr unsigned kMotifFunctionClose = 1u << 5;
inline constexpr unsigned kMotifDecorBorder = 1u << 1;
inline constexpr unsigned kMotifDecorResizeHandle = 1u << 2;
inline constexpr unsigned kMotifDecorTitle = 1u << 3;
inline constexpr unsigned kMotifDecorMenu = 1u << 4;
inline constexpr unsigned kMotifDecorMinimize = 1u << 5;
inline constexpr unsigned kMotifDecorMaximize = 1u << 6;

// Asks for the frame of a fixed-size modal dialog with a caption and a window menu: title,
// border, window menu and close, to be moved and closed but neither resized, minimised nor
// maximised. Qt's own hints always offer resizing with resize handles, whatever the window's
// size limits say. `window` must be a top-level window that has its native window (winId());
// nothing is done when the application does not run on X11.
void RequestFixedDialogFrame(QWidget& window);

}  // namespace brivon::qtui
