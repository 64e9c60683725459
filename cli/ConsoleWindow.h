// The update dialog's window on a terminal. The same controller that drives the desktop
// dialog drives this one: the file dialog answers with the file named on the command line,
// message boxes become printed lines, the confirmation becomes a y/N prompt (or --yes), and
// the progress bar a progress line on standard error.
//
// Threading: the controller calls in from the main thread (which plays the UI thread) and from
// the update worker. The console has no thread affinity, so a call is carried out on the calling
// thread, one at a time under the console's lock, and returns when it is done: the same
// send-and-wait semantics the dialog has. Device notices are queued for the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "common/Trace.h"
#include "ports/DialogWindow.h"

namespace brivon::cli {

struct ConsoleStreams {
    std::FILE* out = stdout;  // the product's texts and results
    std::FILE* err = stderr;  // diagnostics, progress, trace lines
    std::FILE* in = stdin;    // answers to the confirmation
    bool inIsTerminal = false;
    bool errIsTerminal = false;
};

// A message box text as the console prints it: the text without carriage returns and without the
// blank lines and spaces around it (the completion box's "\n Firmware upgraded! \n").
std::string ConsoleText(const std::string& text);

class ConsoleWindow final : public IDialogWindow, public ITraceSink {
  public:
    ConsoleWindow(const ConsoleStreams& streams, bool assumeYes);

    // The file the file dialog answers with; empty = the dialog is cancelled.
    void SetFirmwareFile(const std::string& path);
    // From here on progress positions are shown; EndProgress closes the progress line.
    void BeginProgress();
    void EndProgress();

    // Lines of the tool's own: results on standard output, diagnostics on standard error.
    void PrintLine(const std::string& line);
    void ErrorLine(const std::string& line);

    // The next queued device notice, waiting at most `wait` for one. false = none came.
    bool WaitNotice(uint32_t& eventType, std::chrono::milliseconds wait);

    // What happened, for the tool's verdict.
    int BoxesShown() const;
    bool ConfirmationShown() const;
    bool ConfirmationAccepted() const;
    std::string Title() const;
    // How often the update button was disabled: the click disables it once it has opened the
    // gamepad and is about to start the update, and not when the gamepad cannot be opened.
    int ButtonDisables() const;

    // IDialogWindow
    void SetWindowTitle(const std::string& text) override;
    void SetControlText(int controlId, const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    void ShowControl(int controlId, bool show) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPos(int pos) override;
    int MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons) override;
    int ShowFileDialog(const FileDialogSettings& settings, std::string& path) override;
    void EndDialog() override;
    void PostDeviceChange(uint32_t eventType) override;

    // ITraceSink: --trace lines on standard error.
    void Write(const std::string& text) override;

  private:
    void CloseProgressLineLocked();
    bool AskLocked();

    const ConsoleStreams m_streams;
    const bool m_assumeYes;
    mutable std::mutex m_mutex;
    std::string m_firmwareFile;
    std::string m_title;
    int m_low = 0;
    int m_high = 100;
    bool m_progressActive = false;
    bool m_progressLineOpen = false;
    int m_lastShown = -1;  // the last percentage shown
    int m_boxes = 0;
    int m_buttonDisables = 0;
    bool m_confirmShown = false;
    bool m_confirmAccepted = false;

    std::mutex m_noticeMutex;
    std::condition_variable m_noticeArrived;
    std::deque<uint32_t> m_notices;
};

}  // namespace brivon::cli
