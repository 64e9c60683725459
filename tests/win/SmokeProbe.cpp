// Looks at a running brivon-update.exe from outside, as a user would see it: finds its
// dialog, checks the title, the texts and the button state against the tool's string
// table for the given language, and can close it. With --update it also plays the user
// through a whole update of the simulated gamepad the exe runs in demo mode: the click,
// the file dialog answered with a firmware file made by our generator, the confirmation,
// the progress, the completion box and the completion label. Used by the smoke test under wine.
//
// Usage: brivon_smoke_probe --language en|zh [--desktop NAME] [--close] [--wait-seconds N]
//                           [--update flash|packet --device-version N --file-version N
//                            [--not-verified]]
// --desktop: the wine desktop the tool runs on (explorer /desktop=NAME,...).
// --close: close the dialog (after the update, with --update), instead of checking its start.
// --update: at the confirmation and at the completion box the probe prints "shot NAME" and
// waits for a line on standard input, so the caller can take a screenshot of what is shown. A
// flash update's read-back is to be seen in the completion label's place; --not-verified: the
// pad answers no read of its image, and the completion box says so.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/DialogTexts.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"
#include "ports/DialogWindow.h"
#include "ports/UiLanguage.h"
#include "texts/Texts.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace {

using brivon::win32::Utf8ToWide;
using brivon::win32::WideToUtf8;

struct Search {
    HWND dialog = nullptr;
};

BOOL CALLBACK FindUpdateDialog(HWND hwnd, LPARAM param) {
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    if (std::wcscmp(className, L"#32770") == 0 && GetDlgItem(hwnd, 1003) != nullptr &&
        GetDlgItem(hwnd, 1007) != nullptr && GetDlgItem(hwnd, 1008) != nullptr) {
        reinterpret_cast<Search*>(param)->dialog = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForDialog(int seconds) {
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        Search search;
        EnumWindows(FindUpdateDialog, reinterpret_cast<LPARAM>(&search));
        if (search.dialog != nullptr && IsWindowVisible(search.dialog)) return search.dialog;
        Sleep(100);
    }
    return nullptr;
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[1024] = {};
    // WM_GETTEXT, so the answer comes from the dialog's own thread.
    SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string Utf8TextOf(HWND hwnd) {
    return hwnd != nullptr ? WideToUtf8(TextOf(hwnd)) : std::string();
}

HWND ChildWithId(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (static_cast<int>(static_cast<uint32_t>(GetWindowLongPtrW(child, GWLP_ID))) == id) return child;
    }
    return nullptr;
}

int g_failures = 0;

void Check(bool ok, const char* what, const std::string& detail = std::string()) {
    std::string shown;  // one line, with the texts' own line ends visible
    for (char c : detail) {
        shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, shown.empty() ? "" : " -- ", shown.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

// The texts of the tool in one language, as its string table holds them, and the dialog's own.
class Texts {
  public:
    explicit Texts(const std::string& language)
        : m_first(language == "zh" ? brivon::kChineseBlockFirstId : brivon::kEnglishBlockFirstId),
          m_language(language == "zh" ? brivon::kLangChinesePrc : brivon::kLangEnglishUs) {}
    std::string operator()(int offset) const {
        const char* text = brivon::FindStringResource(m_first + static_cast<uint32_t>(offset));
        return text != nullptr ? text : "";
    }
    std::string operator()(brivon::DialogText text) const { return brivon::LoadDialogText(m_language, text); }

  private:
    uint32_t m_first;
    uint16_t m_language;
};

// What the user sees before touching anything: the texts and a button that is enabled only
// when a supported gamepad is present.
void CheckStart(HWND dialog, const Texts& text, bool padPresent) {
    const std::string title = Utf8TextOf(dialog);
    // The plain title, or the title with the pad's version once it has been read.
    Check(title.rfind(text(brivon::TXT_TITLE), 0) == 0, "title", title);

    HWND button = ChildWithId(dialog, brivon::IDC_USB_UPDATE);
    Check(button != nullptr && (IsWindowEnabled(button) != FALSE) == padPresent,
          padPresent ? "update button enabled with the gamepad present"
                     : "update button disabled with no supported device");
    Check(Utf8TextOf(button) == text(brivon::TXT_USB_UPDATE), "button text", Utf8TextOf(button));
    Check(Utf8TextOf(ChildWithId(dialog, brivon::IDC_INSTRUCTIONS)) == text(brivon::TXT_INSTRUCTIONS),
          "instructions text");

    HWND doneLabel = ChildWithId(dialog, brivon::IDC_DONE_LABEL);
    Check(doneLabel != nullptr && !IsWindowVisible(doneLabel) &&
              Utf8TextOf(doneLabel) == text(brivon::TXT_UPGRADED),
          "completion label hidden, with its text");

    HWND progress = ChildWithId(dialog, brivon::IDC_PROGRESS);
    const LRESULT high = progress != nullptr ? SendMessageW(progress, PBM_GETRANGE, FALSE, 0) : -1;
    const LRESULT pos = progress != nullptr ? SendMessageW(progress, PBM_GETPOS, 0, 0) : -1;
    Check(high == 100 && pos == 0, "progress range 0..100 at 0",
          "high " + std::to_string(high) + ", pos " + std::to_string(pos));
}

// The visible dialog window (class #32770) owned by `owner`, or null.
HWND OwnedDialog(HWND owner) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
         w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

HWND WaitForOwnedDialog(HWND owner, int seconds) {
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        if (HWND found = OwnedDialog(owner)) return found;
        Sleep(100);
    }
    return nullptr;
}

// The text of a message box: its one static control that holds text.
std::string MessageBoxText(HWND box) {
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (std::wcscmp(cls, L"Static") == 0 && !TextOf(c).empty()) return WideToUtf8(TextOf(c));
    }
    return std::string();
}

// A button's caption as read, without its keyboard mnemonic ("&Open", "打开(&O)").
std::string ButtonCaption(HWND button) {
    std::wstring text = button != nullptr ? TextOf(button) : std::wstring();
    const size_t mnemonic = text.find(L"(&");
    if (mnemonic != std::wstring::npos) text.erase(mnemonic, 4);
    std::erase(text, L'&');
    return WideToUtf8(text);
}

void PressButton(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Tells the caller what is on the screen and waits until it has taken its picture.
void Screenshot(const char* name) {
    std::printf("shot %s\n", name);
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        std::printf("(no answer on standard input: going on)\n");
    }
}

std::string Figure(int version) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}

struct UpdatePlan {
    std::string family;  // "flash" or "packet"
    int deviceVersion = 0;
    int fileVersion = 0;
    bool notVerified = false;  // the pad answers no read of its image
};

// One whole update through the dialog, as a user makes it.
void RunUpdate(HWND dialog, const Texts& text, const std::string& language, const UpdatePlan& plan,
               int waitSeconds) {
    // The firmware file: one section for the simulated pad's chip; an image small enough for a
    // quick update and large enough for the bar to be seen between its ends.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string firmware = WideToUtf8(temp) + "brivon-smoke-" + plan.family + ".dat";
    const bool written = brivon::fwgen::WriteBytes(
        firmware, brivon::fwgen::BuildFirmwareFile(
                      {brivon::fwgen::MakeSection(static_cast<uint16_t>(plan.fileVersion), 0, 0x08003400,
                                                  0x3009, brivon::fwgen::PatternImage(16 * 1024))}));
    Check(written, "firmware file written by the generator", firmware);
    if (!written) return;

    // The click opens the file dialog, owned by the update dialog.
    PressButton(dialog, brivon::IDC_USB_UPDATE);
    HWND files = WaitForOwnedDialog(dialog, waitSeconds);
    Check(files != nullptr, "the click opens the file dialog");
    if (files == nullptr) return;
    // The type list shows the product's description, once.
    HWND types = GetDlgItem(files, 0x470);  // cmb1
    Check(Utf8TextOf(types) == text(brivon::TXT_FILE_TYPE) + "(*.dat)", "file type", Utf8TextOf(types));
    // The file name box (edt1, or the combo box cmb13 that some versions use).
    HWND name = GetDlgItem(files, 0x480);
    if (name == nullptr) name = GetDlgItem(files, 0x47C);
    Check(name != nullptr, "file name box");
    if (name == nullptr) return;
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(firmware).c_str()));
    PressButton(files, brivon::IDOK);

    // The confirmation names both versions, with the dialog's title as caption.
    HWND confirm = nullptr;
    for (int tenth = 0; tenth < waitSeconds * 10 && confirm == nullptr; ++tenth) {
        HWND box = OwnedDialog(dialog);
        if (box != nullptr && box != files && GetDlgItem(box, brivon::IDCANCEL) != nullptr) confirm = box;
        if (confirm == nullptr) Sleep(100);
    }
    Check(confirm != nullptr, "the confirmation appears");
    if (confirm == nullptr) return;
    const std::string expected = text(brivon::TXT_NEW_FIRMWARE) + " " + Figure(plan.fileVersion) + " " +
                                 text(brivon::TXT_CURRENT_IS) + " " + Figure(plan.deviceVersion) + "\n";
    Check(MessageBoxText(confirm) == expected, "confirmation text", MessageBoxText(confirm));
    Check(Utf8TextOf(confirm) == text(brivon::TXT_TITLE), "confirmation caption", Utf8TextOf(confirm));
    const bool chinese = language == "zh";
    Check(ButtonCaption(GetDlgItem(confirm, brivon::IDOK)) == (chinese ? "\xE7\xA1\xAE\xE5\xAE\x9A" : "OK") &&
              ButtonCaption(GetDlgItem(confirm, brivon::IDCANCEL)) ==
                  (chinese ? "\xE5\x8F\x96\xE6\xB6\x88" : "Cancel"),
          "confirmation buttons in the language",
          ButtonCaption(GetDlgItem(confirm, brivon::IDOK)) + " / " +
              ButtonCaption(GetDlgItem(confirm, brivon::IDCANCEL)));
    Screenshot("confirm");
    PressButton(confirm, brivon::IDOK);

    // The progress bar climbs while the image goes out, up to 100 when the completion box shows.
    // A flash pad's image is then read back: the completion label's place says it is checked.
    HWND progress = ChildWithId(dialog, brivon::IDC_PROGRESS);
    HWND label = ChildWithId(dialog, brivon::IDC_DONE_LABEL);
    HWND done = nullptr;
    LRESULT last = 0;
    bool climbing = true;
    bool between = false;
    bool checkingSeen = false;
    for (int step = 0; step < waitSeconds * 200 && done == nullptr; ++step) {
        const LRESULT pos = SendMessageW(progress, PBM_GETPOS, 0, 0);
        climbing = climbing && pos >= last;
        between = between || (pos > 0 && pos < 100);
        last = pos;
        checkingSeen = checkingSeen || (IsWindowVisible(label) != FALSE &&
                                        Utf8TextOf(label) == text(brivon::DialogText::CheckingFirmware));
        HWND box = OwnedDialog(dialog);
        if (box != nullptr && box != confirm && GetDlgItem(box, brivon::IDCANCEL) == nullptr) {
            done = box;
        } else {
            Sleep(5);
        }
    }
    Check(done != nullptr, "the completion box appears");
    if (done == nullptr) return;
    last = SendMessageW(progress, PBM_GETPOS, 0, 0);
    Check(climbing && between && last == 100, "progress climbed to 100",
          std::string(climbing ? "never went back" : "went back") +
              (between ? ", seen between" : ", never seen between") + ", at " + std::to_string(last));
    if (plan.family == "flash") {
        Check(checkingSeen, "the label said the firmware was being checked during the read-back");
    }
    const std::string notVerified =
        plan.notVerified ? "\n" + text(brivon::DialogText::NotVerified) + "\n" : std::string();
    Check(MessageBoxText(done) == "\n " + text(brivon::TXT_UPGRADED) + " \n" + notVerified, "completion text",
          MessageBoxText(done));
    Check(Utf8TextOf(done) == text(brivon::TXT_TITLE), "completion caption", Utf8TextOf(done));
    Screenshot("done");
    PressButton(done, brivon::IDOK);

    // Once the box is answered the label says it too, and the pad may be updated again.
    HWND button = ChildWithId(dialog, brivon::IDC_USB_UPDATE);
    for (int tenth = 0; tenth < waitSeconds * 10 && !(IsWindowVisible(label) && IsWindowEnabled(button));
         ++tenth) {
        Sleep(100);
    }
    Check(IsWindowVisible(label) != FALSE && Utf8TextOf(label) == text(brivon::TXT_UPGRADED),
          "completion label shown", Utf8TextOf(label));
    Check(IsWindowEnabled(button) != FALSE, "update button enabled again");
    Screenshot("after");
    DeleteFileW(Utf8ToWide(firmware).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string language = "en";
    bool close = false;
    int waitSeconds = 60;
    std::string desktop;
    UpdatePlan update;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--language") == 0 && hasValue) {
            language = argv[++i];
        } else if (std::strcmp(argv[i], "--desktop") == 0 && hasValue) {
            desktop = argv[++i];
        } else if (std::strcmp(argv[i], "--close") == 0) {
            close = true;
        } else if (std::strcmp(argv[i], "--wait-seconds") == 0 && hasValue) {
            waitSeconds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--update") == 0 && hasValue) {
            update.family = argv[++i];
        } else if (std::strcmp(argv[i], "--device-version") == 0 && hasValue) {
            update.deviceVersion = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--file-version") == 0 && hasValue) {
            update.fileVersion = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--not-verified") == 0) {
            update.notVerified = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s --language en|zh [--desktop NAME] [--close] [--wait-seconds N]\n"
                "       [--update flash|packet --device-version N --file-version N [--not-verified]]\n",
                argv[0]);
            return 2;
        }
    }
    if (!desktop.empty()) {
        // Look at the tool's desktop: this thread has no window yet, so it may move there.
        HDESK handle = nullptr;
        for (int tenth = 0; tenth < waitSeconds * 10 && handle == nullptr; ++tenth) {
            handle = OpenDesktopW(Utf8ToWide(desktop).c_str(), 0, FALSE, GENERIC_ALL);
            if (handle == nullptr) Sleep(100);
        }
        if (handle == nullptr || !SetThreadDesktop(handle)) {
            std::printf("FAIL: cannot reach desktop %s\n", desktop.c_str());
            return 1;
        }
    }
    HWND dialog = WaitForDialog(waitSeconds);
    if (dialog == nullptr) {
        std::printf("FAIL: no update dialog within %d s\n", waitSeconds);
        return 1;
    }
    if (!update.family.empty()) {
        const Texts text(language);
        CheckStart(dialog, text, true);
        RunUpdate(dialog, text, language, update, waitSeconds);
    } else if (!close) {
        CheckStart(dialog, Texts(language), false);
    }
    if (close) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        for (int tenth = 0; tenth < waitSeconds * 10 && IsWindow(dialog); ++tenth) Sleep(100);
        Check(!IsWindow(dialog), "the dialog closes on WM_CLOSE");
    }
    return g_failures == 0 ? 0 : 1;
}
