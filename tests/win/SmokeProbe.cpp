// Looks at a running brivon-update.exe from outside, as a user would see it: finds its
// dialog, checks the title, the texts and the button state against the tool's string
// table for the given language, and can close it. Used by the smoke test under wine.
// Usage: brivon_smoke_probe --language en|zh [--desktop NAME] [--close] [--wait-seconds N]
// --desktop: the wine desktop the tool runs on (explorer /desktop=NAME,...).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Utf.h"
#include "platform/win32/Win32.h"
#include "texts/Texts.h"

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

HWND ChildWithId(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (static_cast<int>(static_cast<uint32_t>(GetWindowLongPtrW(child, GWLP_ID))) == id) return child;
    }
    return nullptr;
}

int g_failures = 0;

void Check(bool ok, const char* what, const std::string& detail = std::string()) {
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : " -- ", detail.c_str());
    if (!ok) ++g_failures;
}

std::string Expected(uint32_t firstId, int offset) {
    const char* text = brivon::FindStringResource(firstId + static_cast<uint32_t>(offset));
    return text != nullptr ? text : "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string language = "en";
    bool close = false;
    int waitSeconds = 60;
    std::string desktop;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
            language = argv[++i];
        } else if (std::strcmp(argv[i], "--desktop") == 0 && i + 1 < argc) {
            desktop = argv[++i];
        } else if (std::strcmp(argv[i], "--close") == 0) {
            close = true;
        } else if (std::strcmp(argv[i], "--wait-seconds") == 0 && i + 1 < argc) {
            waitSeconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s --language en|zh [--desktop NAME] [--close] [--wait-seconds N]\n",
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
    if (close) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        for (int tenth = 0; tenth < waitSeconds * 10 && IsWindow(dialog); ++tenth) Sleep(100);
        Check(!IsWindow(dialog), "the dialog closes on WM_CLOSE");
        return g_failures == 0 ? 0 : 1;
    }

    const uint32_t block = language == "zh" ? brivon::kChineseBlockFirstId : brivon::kEnglishBlockFirstId;
    const std::string title = WideToUtf8(TextOf(dialog));
    Check(title == Expected(block, brivon::TXT_TITLE), "title", title);

    HWND button = ChildWithId(dialog, 1007);
    Check(button != nullptr && !IsWindowEnabled(button), "update button disabled with no supported device");
    Check(button != nullptr && WideToUtf8(TextOf(button)) == Expected(block, brivon::TXT_USB_UPDATE),
          "button text", button != nullptr ? WideToUtf8(TextOf(button)) : "");

    HWND instructions = ChildWithId(dialog, 1008);
    Check(instructions != nullptr &&
              WideToUtf8(TextOf(instructions)) == Expected(block, brivon::TXT_INSTRUCTIONS),
          "instructions text");

    HWND doneLabel = ChildWithId(dialog, -1);
    Check(doneLabel != nullptr && !IsWindowVisible(doneLabel) &&
              WideToUtf8(TextOf(doneLabel)) == Expected(block, brivon::TXT_UPGRADED),
          "completion label hidden, with its text");

    HWND progress = ChildWithId(dialog, 1003);
    const LRESULT high = progress != nullptr ? SendMessageW(progress, PBM_GETRANGE, FALSE, 0) : -1;
    const LRESULT pos = progress != nullptr ? SendMessageW(progress, PBM_GETPOS, 0, 0) : -1;
    Check(high == 100 && pos == 0, "progress range 0..100 at 0",
          "high " + std::to_string(high) + ", pos " + std::to_string(pos));
    return g_failures == 0 ? 0 : 1;
}
