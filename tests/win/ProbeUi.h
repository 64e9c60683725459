// What the probe program needs to look at brivon-update.exe from outside, as a user sees it: its
// dialog and the boxes it owns, the texts of a control, the tool's own texts in one language, and
// the probe's line-by-line account of what it checked ("ok: ..." or "FAIL: ...").
#pragma once

#include <cstdint>
#include <string>

#include "app/DialogTexts.h"
#include "platform/windows/Win32.h"

namespace brivon::probe {

// Says one check on standard output, as one line with the texts' own line ends visible; a
// failed one is counted.
void Check(bool ok, const char* what, const std::string& detail = std::string());
int Failures();

// The update dialog (template 102: the update button, the progress bar and the completion label
// among its controls) once it is visible, or null after `seconds`.
HWND WaitForDialog(int seconds);
// The visible dialog window (class #32770) owned by `owner`, or null; the wait polls every 100 ms.
HWND OwnedDialog(HWND owner);
HWND WaitForOwnedDialog(HWND owner, int seconds);

std::string Utf8TextOf(HWND hwnd);  // WM_GETTEXT, so the answer comes from the window's own thread
HWND ChildWithId(HWND dialog, int id);
// The text of a message box: its one static control that holds text.
std::string MessageBoxText(HWND box);
// A button's caption as read, without its keyboard mnemonic ("&Open", "打开(&O)").
std::string ButtonCaption(HWND button);
void PressButton(HWND dialog, int id);
bool IsEnabled(HWND hwnd);
bool IsShown(HWND hwnd);

// Polls `done` every 20 ms for up to `seconds`; true once it holds.
template <typename Condition>
bool WaitUntil(int seconds, Condition done) {
    for (int step = 0; step < seconds * 50; ++step) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

// Tells the caller `what` ("shot confirm", "plug") and waits for a line on standard input, so
// the caller can picture what is shown or change what the tool sees before the probe goes on.
void Tell(const std::string& what);

// The texts of the tool in one language, as its string table holds them, and the dialog's own.
class Texts {
  public:
    explicit Texts(const std::string& language);
    std::string operator()(int offset) const;
    std::string operator()(DialogText text) const;
    // The title with a device version word in it, as the dialog shows a pad it has read.
    std::string TitleWithVersion(uint32_t word) const;
    bool Chinese() const;

  private:
    uint32_t m_first;
    uint16_t m_language;
};

// "1.37" for 137.
std::string Figure(int version);

}  // namespace brivon::probe
