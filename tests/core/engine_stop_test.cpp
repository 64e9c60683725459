// An update asked to stop (the user interrupted it) ends between two exchanges with the pad, as
// failed where it stopped; and one updater per pad: a second engine on a pad under update is told
// that the pad is busy.
#include <gtest/gtest.h>

#include <atomic>

#include "support/Harness.h"

namespace brivon::test {
namespace {

TEST(UpdateStop, EndsBetweenTwoExchangesAsInterruptedWithTheFailureBox) {
    struct Case {
        const char* name;
        bool flash;
        int stopAtReport;  // the report during whose exchange the stop is asked for
    } const cases[] = {
        {"flash, during the erase", true, 3},
        {"flash, while writing", true, 12},
        // 2000 bytes: 44 writes (reports 4 to 47), the stamp (48), the read-back from 49 on.
        {"flash, during the read-back", true, 60},
        {"packet, while writing", false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::atomic<CUpdateEngine*> engine{nullptr};
        const auto stopAt = [&engine, &c](const sim::Report&, std::vector<sim::Report>&, int n) {
            if (n == c.stopAtReport) engine.load()->RequestStop();
        };
        if (c.flash) {
            h.AddFlashPad(0x3009, 130, PadPlug().Hooked(stopAt));
        } else {
            h.AddPacketPad(kBootTypeWord, 130, PadPlug().Hooked(stopAt));
        }
        engine = &h.StartEngine();
        ASSERT_EQ(h.EngineFindsPad(), 1);
        const std::string fw =
            h.WriteFirmware({fwgen::MakeSection(140, 0, 0x08003400, 0x3009, fwgen::PatternImage(2000))});
        h.hid.ClearTranscript(kPadPath);
        ASSERT_TRUE(h.EngineUpdate(fw));

        const std::optional<UpdateOutcome> outcome = h.Engine().LastOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
        EXPECT_EQ(outcome->stage, FailureStage::Interrupted);
        EXPECT_TRUE(outcome->told);
        EXPECT_EQ(h.observer.messages, std::vector<TextOffset>{TXT_UPDATE_FAILED});
        // The exchange under way ran to its end (its answer was read); no other one began.
        const std::vector<sim::TranscriptEntry> exchanged = h.Transcript();
        size_t written = 0;
        for (const sim::TranscriptEntry& e : exchanged) written += e.out ? 1 : 0;
        EXPECT_EQ(written, static_cast<size_t>(c.stopAtReport - (c.flash ? 2 : 1)));
        // The stop is the update's only: the pad can be read and updated again.
        h.observer.ended.clear();
        h.observer.messages.clear();
        ASSERT_TRUE(h.EngineUpdate(fw));
        EXPECT_EQ(h.Engine().LastOutcome()->kind, OutcomeKind::Upgraded);
    }
}

TEST(UpdateLock, ASecondEngineOnThePadIsToldItIsBusyUntilTheFirstUpdateEnds) {
    Harness h;
    h.AddFlashPad(0x3009, 130);
    CUpdateEngine& first = h.StartEngine();
    RecordingObserver otherObserver;
    CUpdateEngine second(h.hid, h.clock, otherObserver);
    for (CUpdateEngine* e : {&first, &second}) {
        ASSERT_EQ(e->DetectDevice(), 1);
        e->QueryDeviceVersion();
    }
    ASSERT_TRUE(first.OpenChannel());
    EXPECT_FALSE(first.DeviceBusy());
    EXPECT_FALSE(second.OpenChannel());
    EXPECT_TRUE(second.DeviceBusy());

    h.observer.ChooseFile(
        h.WriteFirmware({fwgen::MakeSection(140, 0, 0x08003400, 0x3009, fwgen::PatternImage(200))}));
    ASSERT_TRUE(first.StartUpdate());
    first.WaitForWorker();
    EXPECT_EQ(first.LastOutcome()->kind, OutcomeKind::Upgraded);
    EXPECT_FALSE(h.hid.IsLocked(kPadPath));
    // Ended: the pad is free for the other one.
    EXPECT_TRUE(second.OpenChannel());
    EXPECT_FALSE(second.DeviceBusy());
}

TEST(UpdateLock, AnEngineGoneWithoutAnUpdateFreesThePad) {
    Harness h;
    h.AddFlashPad(0x3009, 130);
    {
        RecordingObserver observer;
        CUpdateEngine opened(h.hid, h.clock, observer);
        ASSERT_EQ(opened.DetectDevice(), 1);
        ASSERT_TRUE(opened.OpenChannel());
        EXPECT_TRUE(h.hid.IsLocked(kPadPath));
    }
    EXPECT_FALSE(h.hid.IsLocked(kPadPath));
}

// A dialog started while another updater held the pad could not read it (its title stays plain);
// once the other one has let go, a click reads the pad and updates it, the section chosen for
// the chip the pad names then.
TEST(UpdateLock, ADialogThatFoundThePadBusyAtItsStartUpdatesItOnceFree) {
    for (const bool flash : {true, false}) {
        SCOPED_TRACE(flash ? "flash" : "packet");
        Harness h;
        if (flash) {
            h.AddFlashPad(0x3009, 130);
        } else {
            h.AddPacketPad(kBootTypeWord, 130);
        }
        std::string holder;
        ASSERT_EQ(h.hid.LockDevice(kPadPath, &holder), 1);  // another updater, mid-update
        h.Start();
        EXPECT_EQ(h.window.Title(), "Brivon Update v2.30");
        h.hid.UnlockDevice(kPadPath);
        h.Update(h.WriteFirmware({fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(300))}));
        EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
        for (const ShownBox& box : h.Boxes()) {
            EXPECT_EQ(box.text.find("not recognized"), std::string::npos) << box.text;
        }
    }
}

}  // namespace
}  // namespace brivon::test
