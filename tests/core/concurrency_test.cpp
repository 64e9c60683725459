// The update worker and the UI thread at the same time: while updates run, the UI thread hands
// the dialog a stream of device notices (another device plugged and unplugged, device-change
// notices); between updates the notices lead to version queries. Meant for ThreadSanitizer
// (scripts/tsan.sh) as much as for the ordinary run: every update completes, the notices never
// touch the channel the worker owns, and the version read afterwards is the new one.
#include <gtest/gtest.h>

#include "support/Harness.h"

namespace brivon::test {
namespace {

TEST(Concurrency, NoticesAndVersionQueriesAroundRunningUpdates) {
    for (const bool flashCommand : {false, true}) {
        SCOPED_TRACE(flashCommand ? "flash-command device" : "packet device");
        Harness h;
        std::shared_ptr<sim::SimFlashDevice> flash;
        std::shared_ptr<sim::SimPacketDevice> packet;
        if (flashCommand) {
            flash = h.AddFlashPad(0x5111, 300);
        } else {
            packet = h.AddPacketPad(kBootTypeWord, 300);
        }
        h.AddDevice("other", 0x1234, 0x0001, nullptr, false);  // an unrelated device
        CUpdateDlg& dlg = h.Start();

        for (uint16_t round = 1; round <= 3; ++round) {
            const uint16_t version = static_cast<uint16_t>(400 + round);
            const Bytes image = fwgen::PatternImage(300 + round * 7, round);
            const uint32_t start = flash ? flash->Map().flashBase : 0x08004000u;
            h.window.ChooseFile(
                h.WriteFirmware({fwgen::MakeSection(version, 0, start, flash ? 0x5111u : 0u, image)}));
            int step = 0;
            h.ClickWhilePumping([&] {
                switch (step++ % 3) {
                    case 0:
                        h.hid.Plug("other");
                        break;
                    case 1:
                        h.hid.Unplug("other");
                        break;
                    default:
                        h.hid.Notify(DBT_DEVNODES_CHANGED);
                        break;
                }
            });
            EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
            if (packet) {
                EXPECT_EQ(packet->GetStatus().image, image);
            } else {
                EXPECT_EQ(flash->ReadMemory(flash->Map().flashBase, static_cast<uint32_t>(image.size())),
                          image);
            }

            // Between updates a notice reads the version again.
            h.window.PumpNotices(dlg);
            h.hid.Notify(DBT_DEVICEARRIVAL);
            h.window.PumpNotices(dlg);
            EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
            EXPECT_EQ(h.DevVersion(), version);
        }
    }
}

}  // namespace
}  // namespace brivon::test
