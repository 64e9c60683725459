// The simulated gamepad's description grammar and what a description builds: the pad that the
// command-line tool's --simulate and the dialog's demo mode put on a simulated HID system.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/SimulatedGamepad.h"
#include "support/Harness.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

using sim::GamepadSettings;

// One pad object takes every parse in turn, so each group of checks looks only at settings its own
// description names, or at flags that no description so far has set.
TEST(SimulatedGamepadGrammar, AcceptsEverySettingOfItsFamily) {
    GamepadSettings pad;
    std::string error;
    ASSERT_TRUE(sim::ParseGamepadDescription("flash,chip=0x5111,version=0x0002013A", pad, error)) << error;
    EXPECT_EQ(pad.family, &FlashFamily());
    EXPECT_EQ(pad.chipId, 0x5111u);
    EXPECT_EQ(pad.version, 0x0002013Au);
    EXPECT_FALSE(pad.presentLater);

    // Hex and decimal values mix freely in one description: 0x0105 is read as hex, 502 as decimal.
    // The last setting fills two fields, the delay itself and the presentLater flag, which the
    // first description left false.
    ASSERT_TRUE(sim::ParseGamepadDescription(
        "packet,family=0x0105,variant=2,type=200,version=502,fail-after=3,silent-after=7,unplug-after=9,"
        "latency-us=1500,present-after-ms=250",
        pad, error))
        << error;
    EXPECT_EQ(pad.family, &PacketFamily());
    EXPECT_EQ(pad.packetFamily, 0x0105);
    EXPECT_EQ(pad.variant, 2);
    EXPECT_EQ(pad.firmwareType, 200);
    EXPECT_EQ(pad.version, 502u);
    EXPECT_EQ(pad.failAfter, 3u);
    EXPECT_EQ(pad.faults.silentAfter, 7);
    EXPECT_EQ(pad.faults.unplugAfter, 9);
    EXPECT_EQ(pad.faults.latencyUs, 1500u);
    EXPECT_TRUE(pad.presentLater);
    EXPECT_EQ(pad.presentAfterMs, 250u);
    EXPECT_FALSE(pad.faults.silent);

    // Settings with a value and bare flags can stand in any order. chip-id-silent and
    // read-protected are switched on by their name alone, and the hex form is accepted for a plain
    // count such as drop-write too.
    ASSERT_TRUE(sim::ParseGamepadDescription(
        "flash,erase-ms=1500,chip-id-silent,late-answer=2,drop-write=0x4,read-protected", pad, error))
        << error;
    EXPECT_EQ(pad.eraseMs, 1500u);
    EXPECT_TRUE(pad.flashFaults.chipIdSilent);
    EXPECT_EQ(pad.flashFaults.lateAnswerWrite, 2);
    EXPECT_EQ(pad.flashFaults.dropWrite, 4);
    EXPECT_TRUE(pad.flashFaults.readProtected);

    ASSERT_TRUE(sim::ParseGamepadDescription("packet,silent,denied", pad, error)) << error;
    EXPECT_TRUE(pad.faults.silent);
    EXPECT_TRUE(pad.denied);
    // Decimal is decimal: a leading zero does not make a number octal.
    ASSERT_TRUE(sim::ParseGamepadDescription("flash,version=0310", pad, error)) << error;
    // Read as octal, 0310 would come out as 200.
    EXPECT_EQ(pad.version, 310u);
    // The largest value that 32 bits hold is still accepted; one more, 4294967296, is among the
    // refused descriptions of the next test.
    ASSERT_TRUE(sim::ParseGamepadDescription("flash,version=0xFFFFFFFF", pad, error)) << error;
    EXPECT_EQ(pad.version, 0xFFFFFFFFu);
}

// Each description must fail, name its fault in the error message and leave the caller's pad as it
// was. The table pairs a text with a fragment of the message, not the whole of it, so the wording
// around the fragment may change.
TEST(SimulatedGamepadGrammar, RefusesWhatItCannotReadAndSaysWhat) {
    struct Case {
        const char* text;
        const char* named;  // a part of the error message
    } const cases[] = {
        {"", "family"},
        {"gamepad", "unknown family 'gamepad'"},
        {"Flash", "unknown family"},
        {"flash,", "empty setting"},
        {"flash,,chip=1", "empty setting"},
        {"flash,speed=3", "unknown setting 'speed'"},
        {"flash,family=1", "not a setting of a flash gamepad"},
        {"flash,fail-after=2", "not a setting of a flash gamepad"},
        {"packet,chip=0x3009", "not a setting of a packet gamepad"},
        {"packet,read-protected", "not a setting of a packet gamepad"},
        {"packet,drop-write=1", "not a setting of a packet gamepad"},
        {"flash,chip-id-silent=1", "takes no value"},
        {"flash,late-answer=0", "late-answer=0"},
        {"flash,erase-ms=60001", "0 to 60000"},
        {"flash,chip", "needs a value"},
        {"flash,chip=", "chip="},
        {"flash,silent=1", "takes no value"},
        {"flash,chip=1,chip=2", "given twice"},
        {"flash,chip=12abc", "chip=12abc"},
        {"flash,chip=-1", "chip=-1"},
        {"flash,chip=+1", "chip=+1"},
        {"flash,chip= 1", "chip= 1"},
        {"flash,chip=0x", "chip=0x"},
        {"flash,chip=0x1g", "chip=0x1g"},
        {"flash,chip=0x100000000", "0 to 4294967295"},
        {"flash,version=4294967296", "version=4294967296"},
        {"flash,chip=99999999999999999999999", "chip="},
        {"packet,variant=256", "0 to 255"},
        {"packet,family=0x10000", "0 to 65535"},
        {"packet,fail-after=0", "fail-after=0"},
        {"packet,unplug-after=0", "unplug-after=0"},
        {"packet,latency-us=60000001", "latency-us"},
        {"packet,present-after-ms=3600001", "present-after-ms"},
    };
    for (const Case& c : cases) {
        GamepadSettings pad;
        // A mark to recognise an untouched pad by. It matters for a text that goes wrong late: in
        // "flash,chip=1,chip=2" the first setting is readable, and a parser that stored values as
        // it went would leave 1 here.
        pad.chipId = 0x1234;
        std::string error;
        EXPECT_FALSE(sim::ParseGamepadDescription(c.text, pad, error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " gave: " << error;
        EXPECT_EQ(pad.chipId, 0x1234u) << c.text << ": a refused description changes nothing";
    }
}

// Each row is followed from its text to the window title. The title shows the version's low 16
// bits as hundredths: 0x00020136 has 0x0136 = 310 there, giving V3.10, and the 2 above them gives
// "beta2".
TEST(SimulatedGamepad, BuildsTheDescribedPadOfEachFamily) {
    struct Case {
        const char* description;
        // 1 for a flash pad, 0 for a packet pad. It is compared with what the dialog settled on,
        // and also picks which of the two model pointers must be set.
        uint32_t flashCommand;
        uint32_t version;
        const char* title;
    } const cases[] = {
        {"flash,chip=0x3009,version=310", 1, 310, "Brivon Update v2.30(GamePad V3.10)"},
        {"flash,chip=0x5111,version=0x00020136", 1, 0x00020136, "Brivon Update v2.30(GamePad V3.10 beta2)"},
        {"packet,version=137", 0, 137, "Brivon Update v2.30(GamePad V1.37)"},
    };
    for (const Case& c : cases) {
        Harness t(GamepadDescription{c.description});
        ASSERT_EQ(t.DescriptionError(), "");
        EXPECT_EQ((c.flashCommand == 1) ? t.Pad().flash != nullptr : t.Pad().packet != nullptr, true);
        t.Start();
        EXPECT_TRUE(t.window.Enabled(IDC_USB_UPDATE)) << c.description;
        EXPECT_EQ(t.FlashCommand(), c.flashCommand) << c.description;
        EXPECT_EQ(t.DevVersion(), c.version) << c.description;
        const std::vector<std::string> titles = t.window.Titles();
        // The check below indexes from the end with an unsigned size; with fewer than two titles
        // the subtraction would wrap round, so the test has to stop here.
        ASSERT_GE(titles.size(), 2u) << c.description;
        EXPECT_EQ(titles[titles.size() - 2], c.title);
    }
}

// Arrival takes two steps: the clock makes the pad present and queues a notice, and the dialog
// enables its button once that notice is pumped. Before that the pad has a path but is not on the
// system.
TEST(SimulatedGamepad, APadPresentLaterArrivesWithItsNoticeOnTheClock) {
    Harness t(GamepadDescription{"flash,version=300,present-after-ms=500"});
    ASSERT_EQ(t.DescriptionError(), "");
    t.Start();
    EXPECT_FALSE(t.window.Enabled(IDC_USB_UPDATE));
    EXPECT_FALSE(t.hid.IsPresent(t.Pad().path));
    t.clock.AdvanceUs(499'000);
    EXPECT_TRUE(t.hid.ListInterfaces().empty());
    // 499,000 + 1,000 us make the 500 ms of the description, so the pad is checked for on both
    // sides of the moment it is due.
    t.clock.AdvanceUs(1'000);
    EXPECT_EQ(t.hid.ListInterfaces().size(), 1u);
    EXPECT_EQ(t.window.PendingNotices(), std::vector<uint32_t>{DBT_DEVICEARRIVAL});
    t.PumpNotices();
    EXPECT_TRUE(t.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(t.window.Title(), "Brivon Update v2.30(GamePad V3.00)");
}

// Each block builds a harness of its own, so no fault carries over to the next; only the firmware
// file is shared.
TEST(SimulatedGamepad, TransportAndProtocolFaultsReachTheUpdate) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08014000, 0, fwgen::PatternImage(200))});
    {
        // fail-after=2: the second data request is answered with failure 0x15.
        Harness t(GamepadDescription{"packet,fail-after=2"});
        ASSERT_EQ(t.DescriptionError(), "");
        t.Start();
        t.Update(fw);
        EXPECT_EQ(t.Outcome(), OutcomeKind::Failed);
        ASSERT_FALSE(t.window.Boxes().empty());
        EXPECT_EQ(t.window.Boxes().back().text, "Firmware update failure\n");
        // The first data request was accepted and its 32 bytes kept; the refused second one added
        // nothing of the 200-byte image.
        EXPECT_EQ(t.Pad().packet->GetStatus().image.size(), 32u);
    }
    {
        // silent: no version is read, and an update ends as a failure instead of hanging.
        Harness t(GamepadDescription{"flash,silent"});
        ASSERT_EQ(t.DescriptionError(), "");
        t.Start();
        EXPECT_EQ(t.DevVersion(), kVersionNotRead);
        t.Update(fw);
        EXPECT_EQ(t.Outcome(), OutcomeKind::Failed);
        // The failure must come before any write: a pad that never answers keeps its memory
        // untouched.
        EXPECT_TRUE(t.Pad().flash->Written().empty());
    }
    {
        // unplug-after=1: the pad leaves after the version request.
        Harness t(GamepadDescription{"packet,unplug-after=1"});
        ASSERT_EQ(t.DescriptionError(), "");
        // Starting the dialog is enough to lose the pad, because the version request sent here is
        // the one report the fault allows.
        t.Start();
        EXPECT_FALSE(t.hid.IsPresent(t.Pad().path));
    }
    {
        // denied: listed with its ids, but cannot be opened: no device for the dialog.
        Harness t(GamepadDescription{"flash,denied"});
        ASSERT_EQ(t.DescriptionError(), "");
        t.Start();
        EXPECT_FALSE(t.window.Enabled(IDC_USB_UPDATE));
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        // The ids come from the listing, without a handle, which is why they can be read although
        // the open below is refused.
        EXPECT_EQ(t.hid.GetListedAttributes(t.Pad().path, vendorId, productId), 1);
        EXPECT_EQ(productId, 0x3208);
        std::string reason;
        EXPECT_EQ(t.hid.Open(t.Pad().path, HidAccess::Probe, &reason), kNoHandle);
        EXPECT_EQ(reason, "Permission denied");
    }
    {
        // latency-us: every answer arrives that much later on the clock.
        Harness t(GamepadDescription{"flash,latency-us=3000"});
        ASSERT_EQ(t.DescriptionError(), "");
        // Taken before Start(), since the exchanges being timed happen inside it.
        const uint64_t before = t.clock.NowUs();
        t.Start();
        // The description gives no version, so this is the one a flash pad has by default.
        EXPECT_EQ(t.DevVersion(), 300u);
        // 2 x 3000 us is a lower bound, not an exact time: other waits may move the clock as well.
        EXPECT_GE(t.clock.NowUs() - before, 6000u);  // two exchanges: chip id and version
    }
}

}  // namespace
}  // namespace brivon::test
