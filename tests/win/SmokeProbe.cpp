// Looks at a running brivon-update.exe from outside, as a user would see it: finds its dialog,
// checks the title, the texts and the button state against the tool's string table for the given
// language, and can close it. It also plays the user through what the tests make of the dialog:
//  --update: a whole update of the gamepad the exe sees (the simulated one of demo mode, or an
//    emulated one behind the system's HID stack): the click, the file dialog answered with a
//    firmware file made by our generator, the confirmation, the progress, the completion box and
//    label, and the title with the version the pad then reports. --fails-within-ms: the pad is
//    to leave part way, and the failure box to show within that long of the confirmation.
//  --follow-plugging: no pad at the start; the probe asks for it to be plugged and unplugged and
//    checks each time that the button and the title follow.
//  --expect-busy: another updater holds the pad; a click is to be told so, and nothing is sent.
//  --list-hid: no dialog; the HID interfaces the system offers, one "hid PATH VID:PID" line each
//    (vid and pid as the system reads them from the opened interface, "-" when it cannot).
// Whenever something is to be pictured or changed ("shot NAME", "plug", "unplug", "progress N"),
// the probe says it on a line and waits for a line on standard input before it goes on.
//
// Usage: brivon_smoke_probe --language en|zh [--desktop NAME] [--close] [--wait-seconds N]
//          [--update flash|packet --device-version N --file-version N [--not-verified]
//           [--image-kib N] [--mark-progress PERCENT] [--fails-within-ms N]]
//          [--follow-plugging --device-version N [--rounds N]] [--expect-busy]
//        brivon_smoke_probe --list-hid
// --desktop: the wine desktop the tool runs on (explorer /desktop=NAME,...).
// --close: close the dialog at the end, instead of checking its start.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/DialogTexts.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"
#include "platform/windows/Win32HidSystem.h"
#include "ports/DialogWindow.h"
#include "tests/win/ProbeUi.h"
#include "texts/Texts.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::probe {
namespace {

using win32::Utf8ToWide;
using win32::WideToUtf8;

// What the user sees before touching anything: the texts and a button that is enabled only
// when a supported gamepad is present.
void CheckStart(HWND dialog, const Texts& text, bool padPresent) {
    const std::string title = Utf8TextOf(dialog);
    // The plain title, or the title with the pad's version once it has been read.
    Check(title.rfind(text(TXT_TITLE), 0) == 0, "title", title);

    HWND button = ChildWithId(dialog, IDC_USB_UPDATE);
    Check(button != nullptr && IsEnabled(button) == padPresent,
          padPresent ? "update button enabled with the gamepad present"
                     : "update button disabled with no supported device");
    Check(Utf8TextOf(button) == text(TXT_USB_UPDATE), "button text", Utf8TextOf(button));
    Check(Utf8TextOf(ChildWithId(dialog, IDC_INSTRUCTIONS)) == text(TXT_INSTRUCTIONS), "instructions text");

    HWND doneLabel = ChildWithId(dialog, IDC_DONE_LABEL);
    Check(doneLabel != nullptr && !IsShown(doneLabel) && Utf8TextOf(doneLabel) == text(TXT_UPGRADED),
          "completion label hidden, with its text");

    HWND progress = ChildWithId(dialog, IDC_PROGRESS);
    const LRESULT high = progress != nullptr ? SendMessageW(progress, PBM_GETRANGE, FALSE, 0) : -1;
    const LRESULT pos = progress != nullptr ? SendMessageW(progress, PBM_GETPOS, 0, 0) : -1;
    Check(high == 100 && pos == 0, "progress range 0..100 at 0",
          "high " + std::to_string(high) + ", pos " + std::to_string(pos));
}

struct UpdatePlan {
    std::string family;  // "flash" or "packet"
    int deviceVersion = 0;
    int fileVersion = 0;
    bool notVerified = false;  // the pad answers no read of its image
    int imageKib = 16;
    int markProgress = -1;   // "progress N" once the bar reaches N
    int failsWithinMs = -1;  // the pad leaves: the failure box within this long
};

// What the dialog shows instead of what was waited for: the box it owns, if any.
std::string ShownInstead(HWND dialog) {
    HWND box = OwnedDialog(dialog);
    return box != nullptr ? "a box says: " + MessageBoxText(box) : "no box; title " + Utf8TextOf(dialog);
}

// The firmware file: one section for the pad's chip, an image small enough for a quick update
// and large enough for the bar to be seen between its ends. Empty when it cannot be written.
std::string WriteFirmwareFile(const UpdatePlan& plan) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string firmware = WideToUtf8(temp) + "brivon-smoke-" + plan.family + "-" +
                                 std::to_string(GetCurrentProcessId()) + ".dat";
    const bool written = fwgen::WriteBytes(
        firmware,
        fwgen::BuildFirmwareFile({fwgen::MakeSection(static_cast<uint16_t>(plan.fileVersion), 0, 0x08003400,
                                                     0x3009, fwgen::PatternImage(plan.imageKib * 1024))}));
    Check(written, "firmware file written by the generator", firmware);
    return written ? firmware : std::string();
}

// The click, the file dialog with `firmware` typed in, and the confirmation with both versions in
// the user's language. The confirmation box, or null.
HWND OpenConfirmation(HWND dialog, const Texts& text, const UpdatePlan& plan, const std::string& firmware,
                      int waitSeconds) {
    // The click opens the file dialog, owned by the update dialog.
    PressButton(dialog, IDC_USB_UPDATE);
    HWND files = WaitForOwnedDialog(dialog, waitSeconds);
    Check(files != nullptr, "the click opens the file dialog");
    if (files == nullptr) return nullptr;
    // The type list shows the product's description, once.
    HWND types = GetDlgItem(files, 0x470);  // cmb1
    Check(Utf8TextOf(types) == text(TXT_FILE_TYPE) + "(*.dat)", "file type", Utf8TextOf(types));
    // The file name box (edt1, or the combo box cmb13 that some versions use).
    HWND name = GetDlgItem(files, 0x480);
    if (name == nullptr) name = GetDlgItem(files, 0x47C);
    Check(name != nullptr, "file name box");
    if (name == nullptr) return nullptr;
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(firmware).c_str()));
    PressButton(files, IDOK);

    // The confirmation names both versions, with the dialog's title as caption.
    HWND confirm = nullptr;
    WaitUntil(waitSeconds, [&] {
        HWND box = OwnedDialog(dialog);
        if (box != nullptr && box != files && GetDlgItem(box, IDCANCEL) != nullptr) confirm = box;
        return confirm != nullptr;
    });
    Check(confirm != nullptr, "the confirmation appears", ShownInstead(dialog));
    if (confirm == nullptr) return nullptr;
    const std::string expected = text(TXT_NEW_FIRMWARE) + " " + Figure(plan.fileVersion) + " " +
                                 text(TXT_CURRENT_IS) + " " + Figure(plan.deviceVersion) + "\n";
    Check(MessageBoxText(confirm) == expected, "confirmation text", MessageBoxText(confirm));
    Check(Utf8TextOf(confirm) == text(TXT_TITLE), "confirmation caption", Utf8TextOf(confirm));
    const std::string ok = ButtonCaption(GetDlgItem(confirm, IDOK));
    const std::string cancel = ButtonCaption(GetDlgItem(confirm, IDCANCEL));
    Check(ok == (text.Chinese() ? "\xE7\xA1\xAE\xE5\xAE\x9A" : "OK") &&
              cancel == (text.Chinese() ? "\xE5\x8F\x96\xE6\xB6\x88" : "Cancel"),
          "confirmation buttons in the language", ok + " / " + cancel);
    return confirm;
}

// One whole update through the dialog, as a user makes it.
void RunUpdate(HWND dialog, const Texts& text, const UpdatePlan& plan, int waitSeconds) {
    const std::string firmware = WriteFirmwareFile(plan);
    if (firmware.empty()) return;
    HWND confirm = OpenConfirmation(dialog, text, plan, firmware, waitSeconds);
    if (confirm == nullptr) return;
    Tell("shot confirm");
    PressButton(confirm, IDOK);
    const ULONGLONG confirmedMs = GetTickCount64();

    // The progress bar climbs while the image goes out, up to 100 when the completion box shows.
    // A flash pad's image is then read back: the completion label's place says it is checked.
    HWND progress = ChildWithId(dialog, IDC_PROGRESS);
    HWND label = ChildWithId(dialog, IDC_DONE_LABEL);
    HWND box = nullptr;
    LRESULT last = 0;
    bool climbing = true;
    bool between = false;
    bool checkingSeen = false;
    bool marked = plan.markProgress < 0;
    for (int step = 0; step < waitSeconds * 200 && box == nullptr; ++step) {
        const LRESULT pos = SendMessageW(progress, PBM_GETPOS, 0, 0);
        climbing = climbing && pos >= last;
        between = between || (pos > 0 && pos < 100);
        last = pos;
        checkingSeen =
            checkingSeen || (IsShown(label) && Utf8TextOf(label) == text(DialogText::CheckingFirmware));
        if (!marked && pos >= plan.markProgress) {
            marked = true;
            Tell("progress " + std::to_string(plan.markProgress));
            // Whatever the caller did meanwhile happened while this update was running.
            Check(OwnedDialog(dialog) == nullptr, "the update still runs after the pause",
                  "at " + std::to_string(SendMessageW(progress, PBM_GETPOS, 0, 0)));
        }
        HWND owned = OwnedDialog(dialog);
        if (owned != nullptr && owned != confirm && GetDlgItem(owned, IDCANCEL) == nullptr) {
            box = owned;
        } else {
            Sleep(5);
        }
    }
    const ULONGLONG boxMs = GetTickCount64() - confirmedMs;
    if (plan.failsWithinMs >= 0) {
        // The pad left part way: the update ends failed, and says so soon.
        Check(box != nullptr, "the failure box appears");
        if (box == nullptr) return;
        Check(MessageBoxText(box) == text(TXT_UPDATE_FAILED) + "\n", "failure text", MessageBoxText(box));
        Check(boxMs <= static_cast<ULONGLONG>(plan.failsWithinMs), "failure box within the bound",
              std::to_string(boxMs) + " ms after the confirmation, bound " +
                  std::to_string(plan.failsWithinMs) + " ms");
        Tell("shot failed");
        PressButton(box, IDOK);
        DeleteFileW(Utf8ToWide(firmware).c_str());
        return;
    }
    Check(box != nullptr, "the completion box appears", ShownInstead(dialog));
    if (box == nullptr) return;
    std::printf("update: completion box %llu ms after the confirmation\n", boxMs);
    last = SendMessageW(progress, PBM_GETPOS, 0, 0);
    Check(climbing && between && last == 100, "progress climbed to 100",
          std::string(climbing ? "never went back" : "went back") +
              (between ? ", seen between" : ", never seen between") + ", at " + std::to_string(last));
    if (plan.family == "flash") {
        Check(checkingSeen, "the label said the firmware was being checked during the read-back");
    }
    const std::string notVerified =
        plan.notVerified ? "\n" + text(DialogText::NotVerified) + "\n" : std::string();
    Check(MessageBoxText(box) == "\n " + text(TXT_UPGRADED) + " \n" + notVerified, "completion text",
          MessageBoxText(box));
    Check(Utf8TextOf(box) == text(TXT_TITLE), "completion caption", Utf8TextOf(box));
    Tell("shot done");
    PressButton(box, IDOK);

    // Once the box is answered the label says it too, the pad may be updated again, and the title
    // shows the version the pad reports now.
    HWND button = ChildWithId(dialog, IDC_USB_UPDATE);
    const std::string newTitle = text.TitleWithVersion(static_cast<uint32_t>(plan.fileVersion));
    WaitUntil(waitSeconds,
              [&] { return IsShown(label) && IsEnabled(button) && Utf8TextOf(dialog) == newTitle; });
    Check(IsShown(label) && Utf8TextOf(label) == text(TXT_UPGRADED), "completion label shown",
          Utf8TextOf(label));
    Check(IsEnabled(button), "update button enabled again");
    Check(Utf8TextOf(dialog) == newTitle, "title with the new version", Utf8TextOf(dialog));
    Tell("shot after");
    DeleteFileW(Utf8ToWide(firmware).c_str());
}

// No pad at the start; each arrival enables the button and shows the pad's version in the title,
// each removal disables it and takes the version away again. Device notices only: nothing here
// makes the dialog look.
void FollowPlugging(HWND dialog, const Texts& text, int deviceVersion, int rounds, int waitSeconds) {
    CheckStart(dialog, text, false);
    HWND button = ChildWithId(dialog, IDC_USB_UPDATE);
    const std::string plain = text(TXT_TITLE);
    const std::string withVersion = text.TitleWithVersion(static_cast<uint32_t>(deviceVersion));
    for (int round = 1; round <= rounds; ++round) {
        const std::string which = " (round " + std::to_string(round) + ")";
        Tell("plug");
        const bool arrived =
            WaitUntil(waitSeconds, [&] { return IsEnabled(button) && Utf8TextOf(dialog) == withVersion; });
        Check(arrived, ("arrival: button enabled, the pad's version in the title" + which).c_str(),
              Utf8TextOf(dialog));
        Tell("unplug");
        const bool left =
            WaitUntil(waitSeconds, [&] { return !IsEnabled(button) && Utf8TextOf(dialog) == plain; });
        Check(left, ("removal: button disabled, the plain title" + which).c_str(), Utf8TextOf(dialog));
    }
}

// Another updater is updating the pad: the click is told so, and no file is asked for. The click
// waits for the caller's word, so that it falls inside the other update.
void ExpectBusy(HWND dialog, const Texts& text, int waitSeconds) {
    CheckStart(dialog, text, true);
    Tell("click");
    PressButton(dialog, IDC_USB_UPDATE);
    HWND box = WaitForOwnedDialog(dialog, waitSeconds);
    Check(box != nullptr && MessageBoxText(box) == text(DialogText::PadBusy),
          "the click is told another updater has the pad", MessageBoxText(box));
    if (box == nullptr) return;
    Check(Utf8TextOf(box) == text(TXT_TITLE), "busy box caption", Utf8TextOf(box));
    Tell("shot busy");
    // A file dialog in its place is cancelled, so that the run ends.
    PressButton(box, GetDlgItem(box, IDCANCEL) != nullptr ? IDCANCEL : IDOK);
    Check(WaitUntil(waitSeconds, [&] { return OwnedDialog(dialog) == nullptr; }), "the box goes");
}

void ListHid() {
    win32::CWin32HidSystem hid;
    for (const std::string& path : hid.ListInterfaces()) {
        std::string ids = "-";
        const HidHandle handle = hid.Open(path, HidAccess::Probe, nullptr);
        uint16_t vendor = 0;
        uint16_t product = 0;
        if (handle != kNoHandle && hid.GetAttributes(handle, vendor, product) != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
            ids = text;
        }
        hid.Close(handle);
        std::printf("hid %s %s\n", path.c_str(), ids.c_str());
    }
}

}  // namespace
}  // namespace brivon::probe

int main(int argc, char** argv) {
    using namespace brivon::probe;
    std::string language = "en";
    bool close = false;
    bool followPlugging = false;
    bool expectBusy = false;
    int rounds = 2;
    int waitSeconds = 60;
    std::string desktop;
    UpdatePlan update;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        const auto number = [&] { return std::atoi(argv[++i]); };
        if (std::strcmp(argv[i], "--language") == 0 && hasValue) {
            language = argv[++i];
        } else if (std::strcmp(argv[i], "--desktop") == 0 && hasValue) {
            desktop = argv[++i];
        } else if (std::strcmp(argv[i], "--close") == 0) {
            close = true;
        } else if (std::strcmp(argv[i], "--wait-seconds") == 0 && hasValue) {
            waitSeconds = number();
        } else if (std::strcmp(argv[i], "--update") == 0 && hasValue) {
            update.family = argv[++i];
        } else if (std::strcmp(argv[i], "--device-version") == 0 && hasValue) {
            update.deviceVersion = number();
        } else if (std::strcmp(argv[i], "--file-version") == 0 && hasValue) {
            update.fileVersion = number();
        } else if (std::strcmp(argv[i], "--not-verified") == 0) {
            update.notVerified = true;
        } else if (std::strcmp(argv[i], "--image-kib") == 0 && hasValue) {
            update.imageKib = number();
        } else if (std::strcmp(argv[i], "--mark-progress") == 0 && hasValue) {
            update.markProgress = number();
        } else if (std::strcmp(argv[i], "--fails-within-ms") == 0 && hasValue) {
            update.failsWithinMs = number();
        } else if (std::strcmp(argv[i], "--follow-plugging") == 0) {
            followPlugging = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue) {
            rounds = number();
        } else if (std::strcmp(argv[i], "--expect-busy") == 0) {
            expectBusy = true;
        } else if (std::strcmp(argv[i], "--list-hid") == 0) {
            ListHid();
            return 0;
        } else {
            std::fprintf(
                stderr,
                "usage: %s --language en|zh [--desktop NAME] [--close] [--wait-seconds N]\n"
                "       [--update flash|packet --device-version N --file-version N [--not-verified]\n"
                "        [--image-kib N] [--mark-progress PERCENT] [--fails-within-ms N]]\n"
                "       [--follow-plugging --device-version N [--rounds N]] [--expect-busy]\n"
                "       %s --list-hid\n",
                argv[0], argv[0]);
            return 2;
        }
    }
    if (!desktop.empty()) {
        // Look at the tool's desktop: this thread has no window yet, so it may move there.
        HDESK handle = nullptr;
        for (int tenth = 0; tenth < waitSeconds * 10 && handle == nullptr; ++tenth) {
            handle = OpenDesktopW(brivon::win32::Utf8ToWide(desktop).c_str(), 0, FALSE, GENERIC_ALL);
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
    const Texts text(language);
    if (!update.family.empty()) {
        CheckStart(dialog, text, true);
        RunUpdate(dialog, text, update, waitSeconds);
    } else if (followPlugging) {
        FollowPlugging(dialog, text, update.deviceVersion, rounds, waitSeconds);
    } else if (expectBusy) {
        ExpectBusy(dialog, text, waitSeconds);
    } else if (!close) {
        CheckStart(dialog, text, false);
    }
    if (close) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        for (int tenth = 0; tenth < waitSeconds * 10 && IsWindow(dialog); ++tenth) Sleep(100);
        Check(!IsWindow(dialog), "the dialog closes on WM_CLOSE");
    }
    return Failures() == 0 ? 0 : 1;
}
