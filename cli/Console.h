// Where brivon-update-cli writes: the product's texts and results on standard output, diagnostics
// and the status line (progress, waits) on standard error, trace lines (--trace) on standard error
// too; with --json, standard output holds one JSON object per line and nothing else. Several
// pads' workers write through one console, each call whole under its lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "cli/Messages.h"
#include "common/Trace.h"
#include "ports/Clock.h"
#include "ports/UiLanguage.h"

namespace brivon::cli {

struct ConsoleStreams {
    std::FILE* out = stdout;  // the product's texts and results
    std::FILE* err = stderr;  // diagnostics, progress, trace lines
    std::FILE* in = stdin;    // answers to the confirmation
    bool inIsTerminal = false;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    // Where the first failed write of `out` leaves its errno (0 while none failed); may be null.
    int* outError = nullptr;
};

// A text as the console prints it: without carriage returns and without the blank lines and
// spaces around it (the completion box's "\n Firmware upgraded! \n").
std::string ConsoleText(const std::string& text);

class Console final : public ITraceSink {
  public:
    // `clock` is the clock the tool runs on: the rate, time left and waits are measured on it.
    Console(const ConsoleStreams& streams, const Messages& say, IClock& clock, bool json);

    const Messages& Say() const { return m_say; }
    bool Json() const { return m_json; }
    bool ErrIsTerminal() const { return m_streams.errIsTerminal; }
    IClock& Clock() { return m_clock; }
    // The product text at `offset` in the user's language.
    std::string Text(int offset) const;

    // A line of standard output (text mode only: with --json standard output is JSON's).
    void PrintLine(const std::string& line);
    // A diagnostic on standard error, after the program's name.
    void ErrorLine(const std::string& line);
    // A status line of its own on standard error (a log, or several pads at once).
    void StatusLine(const std::string& line);
    // The one status line of a terminal, drawn again in place.
    void RedrawStatus(const std::string& line);
    // Ends the status line drawn in place, if one is open.
    void CloseStatus();
    // One JSON object as a line of standard output.
    void Emit(const nlohmann::ordered_json& event);

    // Asks `question` for a y/N answer on the terminal. false when there is no terminal to ask on
    // (said on standard error) or the answer is not yes.
    bool Ask(const std::string& question, bool questionShown);

    // ITraceSink: --trace lines on standard error.
    void Write(const std::string& text) override;

  private:
    // A whole line on `stream` after `before`, the status line ended first.
    void WriteLine(std::FILE* stream, const char* before, const std::string& line);
    void CloseStatusLocked();
    // Writes `text` (in the output character set) to `stream`, flushed, and notes a failed write
    // of standard output.
    void PutLocked(std::FILE* stream, const std::string& text);

    const ConsoleStreams m_streams;
    const Messages& m_say;
    IClock& m_clock;
    const bool m_json;
    std::mutex m_mutex;
    size_t m_statusWidth = 0;  // characters of the status line drawn in place; 0 = none open
};

}  // namespace brivon::cli
