// The update worker and the UI thread at the same time: while updates run, the UI thread hands
// the dialog a stream of device notices (another device plugged and unplugged, device-change
// notices); between updates the notices lead to version queries. Meant for ThreadSanitizer
// (scripts/tsan.sh) as much as for the ordinary run: every update completes, the notices never
// touch the channel the worker owns, and the version read afterwards is the new one.
#include <gtest/gtest.h>

#include <thread>

#include "sim/SimFlashDevice.h"
#include "support/PacketBench.h"

namespace brivon::test {
namespace {

TEST(Concurrency, NoticesAndVersionQueriesAroundRunningUpdates) {
    for (const bool flashCommand : {false, true}) {
        SCOPED_TRACE(flashCommand ? "flash-command device" : "packet device");
        Harness h;
        TempDir dir;
        std::shared_ptr<sim::SimFlashDevice> flash;
        std::shared_ptr<sim::SimPacketDevice> packet;
        if (flashCommand) {
            flash = std::make_shared<sim::SimFlashDevice>(0x5111, 300);
            h.hid.AddDevice("pad", 0x3A7E, 0x3208, flash);
        } else {
            packet = std::make_shared<sim::SimPacketDevice>(kBootTypeWord, 300);
            h.hid.AddDevice("pad", 0x0483, 0x5750, packet);
        }
        h.hid.AddDevice("other", 0x1234, 0x0001, nullptr, false);  // an unrelated device
        CUpdateDlg& dlg = h.Start();

        for (uint16_t round = 1; round <= 3; ++round) {
            const uint16_t version = static_cast<uint16_t>(400 + round);
            const Bytes image = fwgen::PatternImage(300 + round * 7, round);
            const uint32_t start = flash ? flash->Map().flashBase : 0x08004000u;
            h.window.ChooseFile(dir.Write("fw" + std::to_string(round) + ".dat",
                                          fwgen::BuildFirmwareFile({fwgen::MakeSection(
                                              version, 0, start, flash ? 0x5111u : 0u, image)})));
            dlg.OnBnClickedUsbUpdate();
            int step = 0;
            while (dlg.IsUpdateRunning()) {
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
                h.window.PumpNotices(dlg);
                std::this_thread::yield();
            }
            dlg.WaitForWorker();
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
