// The Win32 dialog driven for real: template 102 run modally on the test thread with the
// controller on a simulated HID system, while a second thread plays the user and the
// update worker. What it sees is collected and checked once the dialog has closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/UpdateDlg.h"
#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32Platform.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"
#include "support/Harness.h"
#include "tests/win/StringBlock.h"
#include "texts/Texts.h"

namespace brivon::win32 {
namespace {

HWND FindDialogOfThread(DWORD threadId) {
    struct Found {
        HWND hwnd = nullptr;
    } found;
    for (int tenth = 0; tenth < 100 && found.hwnd == nullptr; ++tenth) {
        EnumThreadWindows(
            threadId,
            [](HWND hwnd, LPARAM param) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(hwnd, name, 16);
                if (std::wstring(name) == L"#32770" && IsWindowVisible(hwnd)) {
                    reinterpret_cast<Found*>(param)->hwnd = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found.hwnd == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found.hwnd;
}

std::string TextOf(HWND hwnd) {
    wchar_t text[1024] = {};
    SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return WideToUtf8(text);
}

// Answers the next message box owned by `owner` with the button `answer`; what it found is
// kept for the test.
struct BoxAnswerer {
    HWND owner;
    int answer;
    std::string text;
    std::string caption;
    std::thread thread;

    void Start() {
        thread = std::thread([this] {
            for (int tenth = 0; tenth < 100; ++tenth) {
                HWND box = nullptr;
                for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
                     w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
                    if (GetWindow(w, GW_OWNER) == owner) box = w;
                }
                if (box != nullptr && IsWindowVisible(box)) {
                    caption = TextOf(box);
                    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
                        wchar_t cls[16] = {};
                        GetClassNameW(c, cls, 16);
                        if (std::wstring(cls) == L"Static" && !TextOf(c).empty()) text = TextOf(c);
                    }
                    PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
};

struct Seen {
    bool found = false;
    std::string title;
    bool buttonEnabled = true;
    std::string buttonText;
    bool doneVisible = true;
    std::string instructions;
    LRESULT progressHigh = -1;
    LRESULT progressPos = -1;
    bool bigIconIsIcon152 = false;
    bool dragIconIsIcon152 = false;
    LRESULT deviceChangeResult = 0;
    // Operations made from a thread other than the UI thread:
    LRESULT posAfterWorkerSet = -1;
    bool doneVisibleAfterWorkerShow = false;
    bool buttonEnabledAfterWorkerEnable = false;
    std::string titleAfterWorkerSet;
    int okCancelAnswer = 0;
    std::string boxText, boxCaption;
    int okAnswer = 0;
    std::string titleAfterRemovalNotice;
};

// Runs `window` modally for `controller` on this thread until `user` (on a thread of its own)
// has finished and closed it; `found` tells whether the dialog appeared.
intptr_t RunDialog(CWin32Dialog& window, CUpdateDlg& controller, bool& found,
                   const std::function<void(HWND)>& user) {
    const DWORD uiThread = GetCurrentThreadId();
    std::thread actor([&] {
        HWND dialog = FindDialogOfThread(uiThread);
        found = dialog != nullptr;
        if (dialog != nullptr) {
            user(dialog);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    });
    const intptr_t result = window.DoModal(controller);
    actor.join();
    return result;
}

class Win32DialogTest : public ::testing::TestWithParam<uint16_t> {
  protected:
    // Runs the dialog until `user` (on its own thread) has finished and closed it.
    intptr_t Run(const std::function<void(HWND)>& user) {
        return RunDialog(window, controller, seen.found, user);
    }

    std::string Text(int offset) const { return controller.LoadLocalizedString(offset); }

    CWin32Dialog window{GetModuleHandleW(nullptr)};
    test::Harness h{GetParam()};  // after the window: the controller goes first
    CUpdateDlg& controller = h.Create(window);
    Seen seen;
};

TEST_P(Win32DialogTest, OpensWithTheTextsOfTheLanguageAndNoDevice) {
    h.hid.AddDevice("mouse", 0x046D, 0xC077);  // present, not a supported id
    const intptr_t result = Run([&](HWND dialog) {
        seen.title = TextOf(dialog);
        HWND button = window.Control(IDC_USB_UPDATE);
        seen.buttonEnabled = IsWindowEnabled(button) != FALSE;
        seen.buttonText = TextOf(button);
        seen.doneVisible = IsWindowVisible(window.Control(IDC_DONE_LABEL)) != FALSE;
        seen.instructions = TextOf(window.Control(IDC_INSTRUCTIONS));
        seen.progressHigh = SendMessageW(window.Control(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0);
        seen.progressPos = SendMessageW(window.Control(IDC_PROGRESS), PBM_GETPOS, 0, 0);
        seen.bigIconIsIcon152 =
            window.Icon() != nullptr &&
            reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)) == window.Icon();
        seen.dragIconIsIcon152 =
            reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)) == window.Icon();
        seen.deviceChangeResult = SendMessageW(dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    });
    ASSERT_TRUE(seen.found) << "the dialog did not appear";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(seen.title, Text(TXT_TITLE));
    EXPECT_FALSE(seen.buttonEnabled);
    EXPECT_EQ(seen.buttonText, Text(TXT_USB_UPDATE));
    EXPECT_FALSE(seen.doneVisible);
    EXPECT_EQ(seen.instructions, Text(TXT_INSTRUCTIONS));
    EXPECT_EQ(seen.progressHigh, 100);
    EXPECT_EQ(seen.progressPos, 0);
    EXPECT_TRUE(seen.bigIconIsIcon152);
    EXPECT_TRUE(seen.dragIconIsIcon152);
    EXPECT_EQ(seen.deviceChangeResult, 1);
    EXPECT_EQ(h.hid.RegistrationCount(), 1);  // the dialog's window registered once, at the first search
}

TEST_P(Win32DialogTest, WorkerOperationsAreCarriedOutBeforeTheyReturn) {
    Run([&](HWND dialog) {
        // This thread is not the dialog's: each call returns once the UI thread has done it.
        window.SetProgressPos(37);
        seen.posAfterWorkerSet = SendMessageW(window.Control(IDC_PROGRESS), PBM_GETPOS, 0, 0);
        window.ShowControl(IDC_DONE_LABEL, true);
        seen.doneVisibleAfterWorkerShow = IsWindowVisible(window.Control(IDC_DONE_LABEL)) != FALSE;
        window.EnableControl(IDC_USB_UPDATE, true);
        seen.buttonEnabledAfterWorkerEnable = IsWindowEnabled(window.Control(IDC_USB_UPDATE)) != FALSE;
        window.SetWindowTitle("\xE6\xA0\x87\xE9\xA2\x98 (GamePad V3.10 beta2)");
        seen.titleAfterWorkerSet = TextOf(dialog);

        // Message boxes from the worker, owned by the dialog, answered by the user.
        BoxAnswerer cancel{dialog, IDCANCEL, {}, {}, {}};
        cancel.Start();
        seen.okCancelAnswer = window.MessageBox("New firmware 1.37 and current is 1.30\n", Text(TXT_TITLE),
                                                MessageBoxButtons::OkCancel);
        cancel.thread.join();
        seen.boxText = cancel.text;
        seen.boxCaption = cancel.caption;
        BoxAnswerer ok{dialog, IDOK, {}, {}, {}};
        ok.Start();
        seen.okAnswer = window.MessageBox(Text(TXT_UPGRADED), Text(TXT_TITLE), MessageBoxButtons::Ok);
        ok.thread.join();

        // A removal notice from the HID system, posted from this thread: the UI thread
        // searches, finds nothing and puts the plain title back.
        h.hid.Notify(DBT_DEVICEREMOVECOMPLETE);
        for (int tenth = 0; tenth < 50 && TextOf(dialog) != Text(TXT_TITLE); ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        seen.titleAfterRemovalNotice = TextOf(dialog);
    });
    ASSERT_TRUE(seen.found) << "the dialog did not appear";
    EXPECT_EQ(seen.posAfterWorkerSet, 37);
    EXPECT_TRUE(seen.doneVisibleAfterWorkerShow);
    EXPECT_TRUE(seen.buttonEnabledAfterWorkerEnable);
    EXPECT_EQ(seen.titleAfterWorkerSet, "\xE6\xA0\x87\xE9\xA2\x98 (GamePad V3.10 beta2)");
    EXPECT_EQ(seen.okCancelAnswer, IDCANCEL);
    EXPECT_EQ(seen.boxCaption, Text(TXT_TITLE));
    EXPECT_EQ(seen.boxText, "New firmware 1.37 and current is 1.30\n");
    EXPECT_EQ(seen.okAnswer, IDOK);
    EXPECT_EQ(seen.titleAfterRemovalNotice, Text(TXT_TITLE));
}

// A text as a translator's edit of the string table leaves it.
std::wstring Edited(const std::wstring& text) {
    return text + L" (edited)";
}

// A copy of this test program whose string table has the title and the button's caption of
// both blocks edited, loaded as a data file: the exe after a resource edit.
class EditedStringTable {
  public:
    EditedStringTable() {
        wchar_t self[MAX_PATH] = {};
        wchar_t temp[MAX_PATH] = {};
        if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0 || GetTempPathW(MAX_PATH, temp) == 0) return;
        m_path = std::wstring(temp) + L"brivon-edited-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        if (!CopyFileW(self, m_path.c_str(), FALSE)) return;
        HANDLE update = BeginUpdateResourceW(m_path.c_str(), FALSE);
        if (update == nullptr) return;
        bool edited = true;
        for (uint32_t first : {kChineseBlockFirstId, kEnglishBlockFirstId}) {
            const uint32_t block = testres::StringBlockNumber(first + TXT_TITLE);
            static_assert((kChineseBlockFirstId + TXT_TITLE) / 16 ==
                          (kChineseBlockFirstId + TXT_USB_UPDATE) / 16);
            static_assert((kEnglishBlockFirstId + TXT_TITLE) / 16 ==
                          (kEnglishBlockFirstId + TXT_USB_UPDATE) / 16);
            auto texts = testres::ReadStringBlock(GetModuleHandleW(nullptr), block, kStringTableLanguage);
            if (!texts) {
                edited = false;
                break;
            }
            for (int offset : {TXT_TITLE, TXT_USB_UPDATE}) {
                std::wstring& text = (*texts)[(first + static_cast<uint32_t>(offset)) % 16];
                text = Edited(text);
            }
            std::vector<uint8_t> bytes = testres::StringBlockBytes(*texts);
            edited = edited && UpdateResourceW(update, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block),
                                               kStringTableLanguage, bytes.data(),
                                               static_cast<DWORD>(bytes.size())) != FALSE;
        }
        if (!EndUpdateResourceW(update, edited ? FALSE : TRUE) || !edited) return;
        m_module = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    ~EditedStringTable() {
        if (m_module != nullptr) FreeLibrary(m_module);
        if (!m_path.empty()) DeleteFileW(m_path.c_str());
    }
    EditedStringTable(const EditedStringTable&) = delete;
    EditedStringTable& operator=(const EditedStringTable&) = delete;

    HMODULE Module() const { return m_module; }

  private:
    std::wstring m_path;
    HMODULE m_module = nullptr;
};

// The dialog reads its texts from the string table of the module it is given (the exe gives
// its own): what the module holds is what the user sees.
class Win32DialogStringsTest : public ::testing::TestWithParam<uint16_t> {
  protected:
    EditedStringTable table;
    CWin32StringResources strings{table.Module()};
    sim::VirtualClock clock;
    sim::SimHidSystem hid{clock};
    FixedUiLanguage language{GetParam()};
    CWin32Dialog window{GetModuleHandleW(nullptr)};
    CUpdateDlg controller{PlatformPorts{window, hid, clock, language, &strings}};
};

TEST_P(Win32DialogStringsTest, AnEditedStringTableIsWhatTheDialogShows) {
    ASSERT_NE(table.Module(), nullptr) << "the edited copy of the string table could not be made";
    const uint32_t first = GetParam() == kLangChinesePrc ? kChineseBlockFirstId : kEnglishBlockFirstId;
    const auto compiled = [first](int offset) {
        return Utf8ToWide(FindStringResource(first + static_cast<uint32_t>(offset)));
    };
    bool found = false;
    std::string title, button, instructions;
    RunDialog(window, controller, found, [&](HWND dialog) {
        title = TextOf(dialog);
        button = TextOf(window.Control(IDC_USB_UPDATE));
        instructions = TextOf(window.Control(IDC_INSTRUCTIONS));
    });
    ASSERT_TRUE(found) << "the dialog did not appear";
    EXPECT_EQ(title, WideToUtf8(Edited(compiled(TXT_TITLE))));
    EXPECT_EQ(button, WideToUtf8(Edited(compiled(TXT_USB_UPDATE))));
    EXPECT_EQ(instructions, WideToUtf8(compiled(TXT_INSTRUCTIONS)));  // not edited: as it was
    // An id the table does not hold gives no text.
    EXPECT_EQ(strings.Load(200), "");
}

const auto kLanguageName = [](const auto& param) {
    return param.param == kLangChinesePrc ? "Chinese" : "English";
};
INSTANTIATE_TEST_SUITE_P(Languages, Win32DialogStringsTest,
                         ::testing::Values(kLangEnglishUs, kLangChinesePrc), kLanguageName);

INSTANTIATE_TEST_SUITE_P(Languages, Win32DialogTest, ::testing::Values(kLangEnglishUs, kLangChinesePrc),
                         kLanguageName);

}  // namespace
}  // namespace brivon::win32
