// The dialog controller: start, device-change notices, the update button, the
// version in the title, and closing while an update runs.
#include <gtest/gtest.h>

#include "sim/SimFlashDevice.h"
#include "support/Harness.h"
#include "texts/Texts.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

constexpr const char* kTitleEn = "Brivon Update v2.30";

TEST(DialogStart, WithoutDevice) {
    Harness h;
    h.Start();
    EXPECT_FALSE(h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(h.window.Text(IDC_USB_UPDATE), "USB Update");
    EXPECT_EQ(h.window.Title(), kTitleEn);
    EXPECT_EQ(h.window.ProgressPos(), 0);
    EXPECT_EQ(h.window.ProgressRange(), (std::pair<int, int>{0, 100}));
    EXPECT_FALSE(h.window.Visible(IDC_DONE_LABEL));
    EXPECT_EQ(h.window.Text(IDC_DONE_LABEL), "Firmware upgraded!");
    EXPECT_EQ(h.window.Text(IDC_INSTRUCTIONS).rfind("1. Press and hold L+R+START", 0), 0u);
    EXPECT_EQ(h.Stopped(), 1u);
    EXPECT_EQ(h.PacketState(), 3u);
    EXPECT_EQ(h.DevVersion(), kVersionNotRead);
    EXPECT_TRUE(h.window.Boxes().empty());
}

// A pad present at start: its version is queried and shown in the title, as after an arrival;
// a pad that does not answer leaves the plain title, one without valid firmware shows the
// instructions box and the plain title.
TEST(DialogStart, WithDeviceTheTitleShowsTheVersionRead) {
    struct Case {
        const char* name;
        bool answers;
        uint32_t version;
        std::string title;
        size_t boxes;
    } cases[] = {
        {"silent pad", false, 0, kTitleEn, 0},
        {"pad at 3.00", true, 300, std::string(kTitleEn) + "(GamePad V3.00)", 0},
        {"pad at 1.37 beta 4", true, MakeVersionWord(137, 4), std::string(kTitleEn) + "(GamePad V1.37 beta4)",
         0},
        {"pad without firmware", true, kNoValidFirmware, kTitleEn, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.hid.AddDevice("pad", 0x3A7E, 0x3208,
                        c.answers ? std::make_shared<sim::SimFlashDevice>(0x3009, c.version) : nullptr);
        h.Start();
        EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_EQ(h.hid.OpenHandles(), 1) << "the version query opened the channel, once for both ways";
        EXPECT_EQ(h.window.Title(), c.title);
        EXPECT_EQ(h.window.Boxes().size(), c.boxes);
    }
}

TEST(DialogStart, ChineseTexts) {
    Harness h(kLangChinesePrc);
    h.Start();
    EXPECT_EQ(h.window.Title(), "Brivon Update v2.40");
    EXPECT_EQ(h.window.Text(IDC_USB_UPDATE), "USB 升级");
    EXPECT_EQ(h.window.Text(IDC_DONE_LABEL), "升级成功。");
    EXPECT_EQ(h.window.Text(IDC_INSTRUCTIONS).rfind("按住 L+R+START", 0), 0u);
}

// What each notice does, with and without a device found by the search it causes.
TEST(DialogDeviceChange, NoticesByEventType) {
    struct Case {
        const char* name;
        uint32_t event;
        bool devicePresent;
        bool buttonBefore;
        bool buttonAfter;
        bool queried;        // the version query opened the channel
        bool titleReset;     // the title was set back to the plain title
        bool removalTraced;  // the title text written as a debug line
    } cases[] = {
        {"nodes changed, found", DBT_DEVNODES_CHANGED, true, false, true, true, false, false},
        {"nodes changed, gone", DBT_DEVNODES_CHANGED, false, true, false, false, true, false},
        {"arrival, found", DBT_DEVICEARRIVAL, true, false, true, true, false, false},
        {"arrival, nothing found", DBT_DEVICEARRIVAL, false, true, true, false, false, false},
        {"removal, still found", DBT_DEVICEREMOVECOMPLETE, true, false, false, false, false, false},
        {"removal, gone", DBT_DEVICEREMOVECOMPLETE, false, true, false, false, true, true},
        {"other notice, no search", 0x0018, true, false, false, false, false, false},
        {"high bits ignored", 0x12348000, true, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.hid.AddDevice("pad", 0x3A7E, 0x5750, nullptr, c.devicePresent);
        CUpdateDlg& dlg = h.Start();
        h.window.EnableControl(IDC_USB_UPDATE, c.buttonBefore);
        const size_t titlesBefore = h.window.Titles().size();
        h.trace.Clear();
        EngineParts::DropHandles(EngineParts::Channel(dlg.Engine()));  // forget the start's version query

        EXPECT_EQ(dlg.OnDeviceChange(c.event, 0), 1);

        EXPECT_EQ(h.window.Enabled(IDC_USB_UPDATE), c.buttonAfter);
        EXPECT_EQ(h.hid.OpenHandles() == 1, c.queried);
        const std::vector<std::string> titles = h.window.Titles();
        EXPECT_EQ(titles.size() > titlesBefore, c.titleReset);
        if (c.titleReset) {
            EXPECT_EQ(titles.back(), kTitleEn);
        }
        EXPECT_EQ(h.trace.Contains(kTitleEn), c.removalTraced);
    }
}

TEST(DialogDeviceChange, PlugAndUnplugThroughTheSystemsNotices) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x5750, nullptr, /*present=*/false);
    CUpdateDlg& dlg = h.Start();
    EXPECT_FALSE(h.window.Enabled(IDC_USB_UPDATE));
    h.hid.Plug("pad");
    EXPECT_EQ(h.window.PumpNotices(dlg), 1);
    EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
    h.hid.Unplug("pad");
    EXPECT_EQ(h.window.PumpNotices(dlg), 1);
    EXPECT_FALSE(h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(h.window.Title(), kTitleEn);
}

// The pad is swapped for another while an update asks for its confirmation, and the UI thread
// handles the notices meanwhile. They are set aside until the update has ended, then handled:
// the title shows the pad now present, and so does the next confirmation. After a completed
// update the pad's version is read again.
TEST(DialogDeviceChange, NoticesDuringAnUpdateAreHandledWhenItEnds) {
    Harness h;
    const std::string file =
        h.WriteFirmware({fwgen::MakeSection(400, 0, 0x08003400, 0x3009, fwgen::PatternImage(60))});
    h.AddDevice("old", 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, 300));
    h.AddDevice("new", 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, 320), false);
    CUpdateDlg& dlg = h.Start();
    ASSERT_EQ(h.window.Title(), std::string(kTitleEn) + "(GamePad V3.00)");

    h.window.OnConfirm([&] {
        h.hid.Unplug("old");
        h.hid.Plug("new");
        h.window.PumpNotices(dlg);  // the UI thread, while the update runs
    });
    h.window.ChooseFile(file);
    h.window.AnswerNextBoxes({IDCANCEL});
    h.ClickAndWait();
    h.window.OnConfirm(nullptr);
    EXPECT_EQ(h.window.Title(), std::string(kTitleEn) + "(GamePad V3.00)")
        << "nothing handled during the update";
    h.PumpNotices();
    EXPECT_EQ(h.window.Title(), std::string(kTitleEn) + "(GamePad V3.20)");

    h.window.ChooseFile(file);
    h.ClickAndWait();
    const std::vector<ShownBox> boxes = h.window.Boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2].text, "New firmware 4.00 and current is 3.20\n");
    EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    h.PumpNotices();
    EXPECT_EQ(h.window.Title(), std::string(kTitleEn) + "(GamePad V4.00)") << "read again after the update";
}

TEST(DialogDeviceChange, APadThatCannotBeOpenedIsNamedOncePerArrival) {
    struct Case {
        uint16_t language;
        AccessHelp help;
        std::string text;
    } cases[] = {
        {kLangEnglishUs, AccessHelp::None,
         "The gamepad pad was found but cannot be opened: Permission denied."},
        {kLangEnglishUs, AccessHelp::UdevRule,
         "The gamepad pad was found but cannot be opened: Permission denied.\n\nGive your user access to it "
         "with the udev rule 70-brivon-update.rules (the package installs it; see docs/linux-desktop.md), "
         "then "
         "plug the gamepad in again."},
        {kLangChinesePrc, AccessHelp::None, "已找到手柄 pad，但无法打开：Permission denied。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Harness h(c.language);
        h.hid.AddDevice("pad", 0x3A7E, 0x3208);
        h.hid.SetOpenable("pad", false);
        h.dlg =
            std::make_unique<CUpdateDlg>(PlatformPorts{h.window, h.hid, h.clock, h.lang, nullptr, c.help});
        CUpdateDlg& dlg = *h.dlg;
        dlg.OnInitDialog();
        EXPECT_FALSE(h.window.Enabled(IDC_USB_UPDATE));
        ASSERT_EQ(h.window.Boxes().size(), 1u);
        EXPECT_EQ(h.window.Boxes()[0].text, c.text);
        EXPECT_EQ(h.window.Boxes()[0].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(h.trace.Contains("gamepad pad cannot be opened: Permission denied\n"));

        h.hid.Notify(DBT_DEVNODES_CHANGED);  // still there, still closed: not told again
        h.window.PumpNotices(dlg);
        EXPECT_EQ(h.window.Boxes().size(), 1u);

        h.hid.Unplug("pad");
        h.window.PumpNotices(dlg);
        h.hid.Plug("pad");  // a new arrival: told again
        h.window.PumpNotices(dlg);
        EXPECT_EQ(h.window.Boxes().size(), 2u);

        h.hid.SetOpenable("pad", true);
        h.hid.Notify(DBT_DEVICEARRIVAL);
        h.window.PumpNotices(dlg);
        EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_EQ(h.window.Boxes().size(), 2u);
    }
}

// Closing while an update runs: the close waits for the update's end, and the user is told so
// where the instructions stand.
TEST(DialogClose, CloseDuringAnUpdateSaysTheWindowClosesWhenItEnds) {
    for (const auto& [language, notice] :
         {std::pair<uint16_t, std::string>{
              kLangEnglishUs,
              "The update is still running. The window closes when it ends; do not unplug the gamepad."},
          {kLangChinesePrc, "正在升级。升级结束后窗口将自动关闭；请勿拔出手柄。"}}) {
        Harness h(language);
        h.AddFlashPad(0x3009, 300);
        CUpdateDlg& dlg = h.Start();
        int answer = -1;
        h.window.OnConfirm([&] { answer = dlg.OnClose(); });
        h.window.ChooseFile(
            h.WriteFirmware({fwgen::MakeSection(400, 0, 0x08003400, 0x3009, fwgen::PatternImage(60))}));
        h.ClickAndWait();
        EXPECT_EQ(answer, 0) << "the close waits";
        EXPECT_EQ(h.window.Text(IDC_INSTRUCTIONS), notice);
        EXPECT_TRUE(h.window.Ended()) << "and is carried out when the update ends";
        EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    }
}

// The system asks the dialog to end (SIGTERM, Ctrl-C through the event loop): a running update
// stops at its next exchange boundary, the failure box is shown, then the dialog closes; one that
// has not begun to change the pad (the confirmation open) takes the end as its answer and writes
// nothing; with no update running it closes at once.
TEST(DialogClose, TerminationStopsTheUpdateShowsTheFailureBoxThenCloses) {
    struct Case {
        const char* name;
        int atReport;  // the pad's report during which the signal comes; 0 = at the confirmation
        bool written;  // whether the pad was written to before the stop
        const char* lastBox;
        const char* label;  // the instructions' place at the end
    } const cases[] = {
        {"at the confirmation", 0, false, "New firmware 4.00 and current is 3.00\n", "1. Press and hold"},
        {"while writing", 8, true, "Firmware update failure\n", "The update is still running."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        CUpdateDlg* dialog = nullptr;
        int answer = -1;
        h.AddFlashPad(0x3009, 300,
                      PadPlug().Hooked([&](const sim::Report&, std::vector<sim::Report>&, int n) {
                          if (n == c.atReport) answer = dialog->OnTerminate();
                      }));
        CUpdateDlg& dlg = h.Start();
        dialog = &dlg;
        EXPECT_EQ(h.Written().size(), 2u);  // the version read
        if (c.atReport == 0) h.window.OnConfirm([&] { answer = dlg.OnTerminate(); });
        h.window.ChooseFile(
            h.WriteFirmware({fwgen::MakeSection(400, 0, 0x08003400, 0x3009, fwgen::PatternImage(2000))}));
        h.Mark();
        h.ClickAndWait();
        EXPECT_EQ(answer, 0) << "the update is stopped first";
        ASSERT_TRUE(h.Engine().LastOutcome());
        EXPECT_EQ(h.Engine().LastOutcome()->kind, c.written ? OutcomeKind::Failed : OutcomeKind::Declined);
        EXPECT_EQ(h.Engine().LastOutcome()->stage,
                  c.written ? FailureStage::Interrupted : FailureStage::None);
        const std::vector<ShownBox> boxes = h.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, c.lastBox);
        EXPECT_EQ(h.window.Text(IDC_INSTRUCTIONS).rfind(c.label, 0), 0u) << h.window.Text(IDC_INSTRUCTIONS);
        EXPECT_TRUE(h.window.Ended());
        EXPECT_EQ(h.Written().size(), c.written ? static_cast<size_t>(c.atReport - 2) : 0u);
    }
    Harness idle;
    CUpdateDlg& dlg = idle.Start();
    EXPECT_EQ(dlg.OnTerminate(), 1) << "no update: it closes now";
}

TEST(DialogVersion, TitleFormats) {
    struct Case {
        uint32_t word;
        const char* title;
    } cases[] = {
        {300, "Brivon Update v2.30(GamePad V3.00)"},
        {(2u << 16) | 310, "Brivon Update v2.30(GamePad V3.10 beta2)"},
        {137, "Brivon Update v2.30(GamePad V1.37)"},
        {(65535u << 16) | 1, "Brivon Update v2.30(GamePad V0.01 beta65535)"},
    };
    for (const Case& c : cases) {
        Harness h;
        CUpdateDlg& dlg = h.Start();
        dlg.ShowDeviceVersion(c.word);
        EXPECT_EQ(h.window.Title(), c.title);
        EXPECT_TRUE(h.window.Boxes().empty());
    }
}

TEST(DialogVersion, NoValidFirmwareShowsTheInstructionsAndKeepsTheTitle) {
    Harness h;
    CUpdateDlg& dlg = h.Start();
    dlg.ShowDeviceVersion(0xFFFFFFFF);
    ASSERT_EQ(h.window.Boxes().size(), 1u);
    EXPECT_EQ(h.window.Boxes()[0].text, dlg.LoadLocalizedString(TXT_INSTRUCTIONS));
    EXPECT_EQ(h.window.Boxes()[0].caption, kTitleEn);
    EXPECT_EQ(h.window.Boxes()[0].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(h.window.Titles(), std::vector<std::string>{kTitleEn});
}

TEST(DialogButton, ClickWhenTheChannelCannotBeOpened) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x5750);
    CUpdateDlg& dlg = h.Start();
    h.window.ShowControl(IDC_DONE_LABEL, true);
    h.hid.SetOpenable("pad", false);
    dlg.OnBnClickedUsbUpdate();
    EXPECT_FALSE(dlg.IsUpdateRunning());
    EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_FALSE(h.window.Visible(IDC_DONE_LABEL));
    EXPECT_EQ(h.Stopped(), 1u);
    EXPECT_TRUE(h.window.Boxes().empty());
    EXPECT_TRUE(h.window.FileDialogs().empty());
}

// Another updater (a command-line tool, a second dialog) holds the pad: the click says so and
// leaves the pad alone.
TEST(DialogButton, APadAnotherUpdaterHoldsIsSaidToBeBusy) {
    for (const auto& [language, text] :
         {std::pair<uint16_t, std::string>{
              kLangEnglishUs,
              "Another updater is updating this gamepad. Wait until it has finished, "
              "then update it here if you still need to."},
          {kLangChinesePrc, "另一个升级程序正在更新此手柄。请等它结束后，如仍需要再在这里更新。"}}) {
        Harness h(language);
        h.AddFlashPad(0x3009, 300);
        CUpdateDlg& dlg = h.Start();
        ASSERT_EQ(h.hid.LockDevice(kPadPath, nullptr), 1);
        h.Mark();
        dlg.OnBnClickedUsbUpdate();
        EXPECT_FALSE(dlg.IsUpdateRunning());
        ASSERT_EQ(h.Boxes().size(), 1u);
        EXPECT_EQ(h.Boxes()[0].text, text);
        EXPECT_TRUE(h.Written().empty());
        EXPECT_TRUE(h.window.FileDialogs().empty());
        h.hid.UnlockDevice(kPadPath);
    }
}

// The packet pads' ids are generic: a device that never answered as a gamepad is asked its version
// once more at the click, and when it still does not answer it is named and sent nothing else.
// One that answers this time is updated as ever.
TEST(DialogButton, ADeviceThatDoesNotAnswerAsAGamepadIsAskedAgainThenNamedNotUpdated) {
    for (const auto& [language, text] :
         {std::pair<uint16_t, std::string>{
              kLangEnglishUs,
              "The device pad (3a7e:5750) does not answer as a gamepad: it was sent nothing but the question "
              "for its version, and no update. Other devices may carry these ids. If it is your gamepad, "
              "start "
              "it in boot mode (hold L+R+START while switching it on) and plug it in again."},
          {kLangChinesePrc,
           "设备 "
           "pad（3a7e:5750）没有作为手柄应答：除了版本查询以外没有向它发送任何内容，也没有更新它。其他设备也"
           "可能使用这组编号。如果它是您的手柄，请按住 L+R+START 开机进入 BOOT 模式后重新插入。"}}) {
        Harness h(language);
        h.AddDevice(kPadPath, 0x3A7E, 0x5750);  // never answers
        CUpdateDlg& dlg = h.Start();
        EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE)) << "it is there";
        h.Mark();
        dlg.OnBnClickedUsbUpdate();
        EXPECT_FALSE(dlg.IsUpdateRunning());
        ASSERT_EQ(h.Boxes().size(), 1u);
        EXPECT_EQ(h.Boxes()[0].text, text);
        EXPECT_TRUE(h.window.FileDialogs().empty());
        // The version request again, and a retry after each read that found nothing.
        std::vector<uint8_t> types;
        for (const sim::Report& r : h.Written()) types.push_back(r[3]);
        EXPECT_EQ(types, (std::vector<uint8_t>{0x16, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D}));
    }

    // A pad whose first version answers were lost answers the second question: the update goes on.
    Harness h;
    h.AddPacketPad(kBootTypeWord, 300,
                   PadPlug().Hooked([](const sim::Report&, std::vector<sim::Report>& answers, int n) {
                       if (n <= 6) answers.clear();
                   }));
    CUpdateDlg& dlg = h.Start();
    EXPECT_EQ(h.DevVersion(), kVersionNotRead);
    h.window.ChooseFile(
        h.WriteFirmware({fwgen::MakeSection(310, 0, 0x08014000, 0, fwgen::PatternImage(100))}));
    h.ClickAndWait();
    EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    EXPECT_EQ(dlg.IsUpdateRunning(), false);
}

TEST(LocaleLanguage, LocaleNamesMapToLanguageIds) {
    struct Case {
        const char* name;
        uint16_t id;
    } cases[] = {
        {"zh_CN.UTF-8", 0x0804},  {"zh_CN", 0x0804},       {"zh_TW.UTF-8", 0x0404}, {"zh_HK", 0x0C04},
        {"zh_SG.GB2312", 0x1004}, {"en_US.UTF-8", 0x0409}, {"C", 0x0409},           {"de_DE@euro", 0x0409},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIdFromLocaleName(c.name), c.id) << c.name;
}

}  // namespace
}  // namespace brivon::test
