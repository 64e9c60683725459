/*
 * Finds the updater's windows from outside, reads their texts and states, presses their buttons,
 * and counts failed checks. A caller first gets the dialog by polling, then passes that handle to
 * the lookups for owned boxes and child controls, whose handles go to the text and state readers.
 * Texts leave here as UTF-8, so they compare directly with the strings that the language object
 * loads. The failure count is the one piece of shared state, and it only grows.
 */
#include "tests/win/ProbeUi.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "platform/windows/Utf.h"
#include "ports/UiLanguage.h"
#include "texts/Texts.h"
#include "update/VersionTexts.h"

namespace brivon::probe {
namespace {

using win32::WideToUtf8;

int g_failures = 0;

// EnumWindows callback: `param` points to the caller's HWND, left untouched unless a window has
// both the dialog class and the three control ids. FALSE ends the enumeration at the first match.
BOOL CALLBACK FindUpdateDialog(HWND hwnd, LPARAM param) {
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    if (std::wcscmp(className, L"#32770") == 0 && GetDlgItem(hwnd, 1003) != nullptr &&
        GetDlgItem(hwnd, 1007) != nullptr && GetDlgItem(hwnd, 1008) != nullptr) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// WM_GETTEXT also reads controls of another process, which GetWindowText does not. Text beyond
// 1023 characters is cut.
std::wstring TextOf(HWND hwnd) {
    wchar_t text[1024] = {};
    SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

}  // namespace

void Check(bool ok, const char* what, const std::string& detail) {
    std::string shown;
    for (char c : detail) {
        shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, shown.empty() ? "" : " -- ", shown.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

int Failures() {
    return g_failures;
}

HWND WaitForDialog(int seconds) {
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        HWND dialog = nullptr;
        EnumWindows(FindUpdateDialog, reinterpret_cast<LPARAM>(&dialog));
        // A dialog found but still hidden counts as not there yet, so polling goes on.
        if (dialog != nullptr && IsWindowVisible(dialog)) return dialog;
        Sleep(100);
    }
    return nullptr;
}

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

std::string Utf8TextOf(HWND hwnd) {
    return hwnd != nullptr ? WideToUtf8(TextOf(hwnd)) : std::string();
}

HWND ChildWithId(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // Ids are compared as 32-bit values, so a negative id matches however the 64-bit value was
        // extended.
        if (static_cast<int>(static_cast<uint32_t>(GetWindowLongPtrW(child, GWLP_ID))) == id) return child;
    }
    return nullptr;
}

std::string MessageBoxText(HWND box) {
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        // A box's icon is a Static too, but without text, so it is passed over.
        if (std::wcscmp(cls, L"Static") == 0 && !TextOf(c).empty()) return WideToUtf8(TextOf(c));
    }
    return std::string();
}

std::string ButtonCaption(HWND button) {
    std::wstring text = button != nullptr ? TextOf(button) : std::wstring();
    const size_t mnemonic = text.find(L"(&");
    // "打开(&O)" loses four characters from "(&" and becomes "打开"; this must precede the removal of
    // '&', which the search relies on.
    if (mnemonic != std::wstring::npos) text.erase(mnemonic, 4);
    std::erase(text, L'&');
    return WideToUtf8(text);
}

void PressButton(HWND dialog, int id) {
    // Posted, not sent: a handler that opens a modal box would otherwise block the probe until
    // that box closed.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool IsEnabled(HWND hwnd) {
    return hwnd != nullptr && IsWindowEnabled(hwnd) != FALSE;
}

bool IsShown(HWND hwnd) {
    return hwnd != nullptr && IsWindowVisible(hwnd) != FALSE;
}

void Tell(const std::string& what) {
    std::printf("%s\n", what.c_str());
    // Without the flush, a piped caller might never see the request while the probe waits for its
    // answer.
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        std::printf("(no answer on standard input: going on)\n");
    }
}

Texts::Texts(const std::string& language)
    : m_first(language == "zh" ? kChineseBlockFirstId : kEnglishBlockFirstId),
      m_language(language == "zh" ? kLangChinesePrc : kLangEnglishUs) {}

std::string Texts::operator()(int offset) const {
    const char* text = FindStringResource(m_first + static_cast<uint32_t>(offset));
    return text != nullptr ? text : "";
}

std::string Texts::operator()(DialogText text) const {
    return LoadDialogText(m_language, text);
}

std::string Texts::TitleWithVersion(uint32_t word) const {
    return DeviceVersionTitle((*this)(TXT_TITLE), word);
}

bool Texts::Chinese() const {
    return m_language == kLangChinesePrc;
}

std::string Figure(int version) {
    // The remainder is padded to two digits: 205 gives "2.05".
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
    return text;
}

}  // namespace brivon::probe
