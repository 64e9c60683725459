// The dialog controller: start, device-change notices, the update button, the
// version in the title, and closing while an update runs.
#include <gtest/gtest.h>

#include "support/Harness.h"
#include "texts/Texts.h"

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

TEST(DialogStart, WithDeviceQueriesTheVersionButShowsThePlainTitle) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x3208);
    h.Start();
    EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(h.hid.OpenHandles(), 2) << "the version query opened the channel";
    EXPECT_EQ(h.window.Titles(), std::vector<std::string>{kTitleEn});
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
        CHid& channel = dlg.Engine().Channel();
        h.hid.Close(channel.m_hWrite);  // forget the start's version query
        h.hid.Close(channel.m_hRead);
        channel.m_hWrite = channel.m_hRead = kNoHandle;

        EXPECT_EQ(dlg.OnDeviceChange(c.event, 0), 1);

        EXPECT_EQ(h.window.Enabled(IDC_USB_UPDATE), c.buttonAfter);
        EXPECT_EQ(h.hid.OpenHandles() == 2, c.queried);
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
