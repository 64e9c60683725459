// What the update engine reports, on a terminal: the product's messages become printed lines,
// the version confirmation a y/N prompt (or --yes), the progress a line on standard error, and
// the trace lines (--trace) go to standard error too.
//
// Threading: the engine reports from its worker, the tool's own lines come from the main thread;
// every call prints under the console's lock and returns when it is done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/Trace.h"
#include "ports/UiLanguage.h"
#include "update/UpdateObserver.h"

namespace brivon::cli {

struct ConsoleStreams {
    std::FILE* out = stdout;  // the product's texts and results
    std::FILE* err = stderr;  // diagnostics, progress, trace lines
    std::FILE* in = stdin;    // answers to the confirmation
    bool inIsTerminal = false;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
};

// A text as the console prints it: without carriage returns and without the blank lines and
// spaces around it (the completion box's "\n Firmware upgraded! \n").
std::string ConsoleText(const std::string& text);

class ConsoleReporter final : public IUpdateObserver, public ITraceSink {
  public:
    ConsoleReporter(const ConsoleStreams& streams, bool assumeYes, IUiLanguage& language);

    // The file the update asks for; empty = none.
    void SetFirmwareFile(const std::string& path);
    // The product text at `offset` in the user's language.
    std::string Text(int offset) const;

    // Lines of the tool's own: results on standard output, diagnostics on standard error.
    void PrintLine(const std::string& line);
    void ErrorLine(const std::string& line);

    // Whether the confirmation was asked, and answered yes.
    bool ConfirmationShown() const;
    bool ConfirmationAccepted() const;

    // IUpdateObserver
    void OnVersionRead(uint32_t word) override;
    std::optional<std::string> ChooseFirmwareFile() override;
    bool ConfirmUpdate(const UpdateConfirmation& confirmation) override;
    void OnProgress(uint32_t done, uint32_t total) override;
    void OnMessage(TextOffset message) override;
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) override;

    // ITraceSink: --trace lines on standard error.
    void Write(const std::string& text) override;

  private:
    void CloseProgressLineLocked();
    void PrintTextLocked(const std::string& text);
    bool AskLocked(const std::string& question);

    const ConsoleStreams m_streams;
    const bool m_assumeYes;
    IUiLanguage& m_language;
    mutable std::mutex m_mutex;
    std::string m_firmwareFile;
    bool m_progressLineOpen = false;
    int m_lastShown = -1;  // the last percentage shown
    bool m_confirmShown = false;
    bool m_confirmAccepted = false;
};

}  // namespace brivon::cli
