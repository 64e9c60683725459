/*
 * Writes the window's _MOTIF_WM_HINTS property over Qt's own X11 connection: the name is turned
 * into an atom, the property replaced and the request flushed. Without a connection or an atom the
 * window keeps the hints it had.
 */
#include "platform/qt/X11FrameHints.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brivon::qtui {

void RequestFixedDialogFrame(QWidget& window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;  // offscreen, Wayland: no such hints
    }
    static const char kName[] = "_MOTIF_WM_HINTS";
    // Blocks for the server's answer; the 0 (only_if_exists) has the atom created if it does not
    // exist yet.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(kName)), kName),
        nullptr);
    if (atom == nullptr) {
        return;
    }
    // flags, functions, decorations, input mode, status
    const uint32_t hints[5] = {kMotifHintFunctions | kMotifHintDecorations,
                               kMotifFunctionMove | kMotifFunctionClose,
                               kMotifDecorBorder | kMotifDecorTitle | kMotifDecorMenu, 0, 0};
    // The atom is both property name and type; the five 32-bit items sent are 3, 36, 26, 0, 0.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom->atom, atom->atom, 32, 5, hints);
    // xcb buffers requests; this sends the change now.
    xcb_flush(connection);
    std::free(atom);
}

}  // namespace brivon::qtui
