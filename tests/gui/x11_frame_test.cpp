// The frame the dialog asks an X11 window manager for, read back from the X server as a window
// manager reads it: the template's fixed-size dialog with a caption and a close button only.
// Runs on a virtual X server (xvfb-run).
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/X11FrameHints.h"

using namespace brivon::qtui;

namespace {

// The 32-bit items of a property of `window`, empty when it is not set.
std::vector<uint32_t> Property(xcb_connection_t* connection, xcb_window_t window, const char* name) {
    std::vector<uint32_t> items;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (atom == nullptr) return items;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    if (reply != nullptr && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(atom);
    return items;
}

}  // namespace

class X11FrameTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        }
    }

    void asksForAFixedDialogWithCloseOnly() {
        QtDialogWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 != nullptr);
        const auto id = static_cast<xcb_window_t>(window.winId());

        // Motif hints: flags, functions, decorations.
        const std::vector<uint32_t> motif = Property(x11->connection(), id, "_MOTIF_WM_HINTS");
        QCOMPARE(motif.size(), size_t{5});
        QCOMPARE(motif[0] & (kMotifHintFunctions | kMotifHintDecorations),
                 kMotifHintFunctions | kMotifHintDecorations);
        QCOMPARE(motif[1], kMotifFunctionMove | kMotifFunctionClose);  // no resize, minimise, maximise
        QVERIFY(motif[2] & kMotifDecorTitle);
        QVERIFY(motif[2] & kMotifDecorMenu);
        QCOMPARE(motif[2] & (kMotifDecorResizeHandle | kMotifDecorMinimize | kMotifDecorMaximize), 0u);

        // Size hints: the smallest and the largest size are the dialog's size.
        const std::vector<uint32_t> size = Property(x11->connection(), id, "WM_NORMAL_HINTS");
        QVERIFY(size.size() >= 9);
        constexpr uint32_t kMinSize = 1u << 4;
        constexpr uint32_t kMaxSize = 1u << 5;
        QCOMPARE(size[0] & (kMinSize | kMaxSize), kMinSize | kMaxSize);
        const QSize pixels = window.size() * window.devicePixelRatio();
        QCOMPARE(QSize(int(size[5]), int(size[6])), pixels);
        QCOMPARE(QSize(int(size[7]), int(size[8])), pixels);
    }
};

QTEST_MAIN(X11FrameTest)
#include "x11_frame_test.moc"
