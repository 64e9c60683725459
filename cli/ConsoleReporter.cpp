#include "cli/ConsoleReporter.h"

#include <algorithm>
#include <cstring>

#include "app/Controls.h"
#include "app/VersionTexts.h"
#include "common/VersionWord.h"

namespace brivon::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr int kLogStep = 10;  // percent between two progress lines in a log

bool IsBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string ConsoleText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r') out.push_back(c);
    }
    size_t first = 0;
    while (first < out.size() && IsBlank(out[first])) ++first;
    size_t last = out.size();
    while (last > first && IsBlank(out[last - 1])) --last;
    return out.substr(first, last - first);
}

ConsoleReporter::ConsoleReporter(const ConsoleStreams& streams, bool assumeYes, IUiLanguage& language)
    : m_streams(streams), m_assumeYes(assumeYes), m_language(language) {}

void ConsoleReporter::SetFirmwareFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareFile = path;
}

std::string ConsoleReporter::Text(int offset) const {
    return LoadLocalizedText(m_language.GetUserDefaultUILanguage(), offset);
}

void ConsoleReporter::CloseProgressLineLocked() {
    if (m_progressLineOpen) {
        std::fputc('\n', m_streams.err);
        std::fflush(m_streams.err);
        m_progressLineOpen = false;
    }
}

void ConsoleReporter::PrintTextLocked(const std::string& text) {
    CloseProgressLineLocked();
    std::fprintf(m_streams.out, "%s\n", ConsoleText(text).c_str());
    std::fflush(m_streams.out);
}

void ConsoleReporter::PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fprintf(m_streams.out, "%s\n", line.c_str());
    std::fflush(m_streams.out);
}

void ConsoleReporter::ErrorLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fprintf(m_streams.err, "brivon-update-cli: %s\n", line.c_str());
    std::fflush(m_streams.err);
}

void ConsoleReporter::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fwrite(text.data(), 1, text.size(), m_streams.err);
    std::fflush(m_streams.err);
}

bool ConsoleReporter::ConfirmationShown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmShown;
}

bool ConsoleReporter::ConfirmationAccepted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmAccepted;
}

void ConsoleReporter::OnVersionRead(uint32_t word) {
    // The title is the tool's own line; a pad without valid firmware gets the instructions, as
    // the dialog shows them in a box.
    if (word == kNoValidFirmware) {
        std::lock_guard<std::mutex> lock(m_mutex);
        PrintTextLocked(Text(TXT_INSTRUCTIONS));
    }
}

std::optional<std::string> ConsoleReporter::ChooseFirmwareFile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_firmwareFile.empty()) {
        return std::nullopt;
    }
    return m_firmwareFile;
}

bool ConsoleReporter::AskLocked(const std::string& question) {
    if (m_assumeYes) {
        return true;
    }
    if (!m_streams.inIsTerminal) {
        std::fprintf(
            m_streams.err,
            "brivon-update-cli: no terminal to confirm on: the update is declined (--yes confirms)\n");
        std::fflush(m_streams.err);
        return false;
    }
    // The question goes where the user looks: with standard output sent elsewhere it is asked
    // again on standard error.
    std::FILE* const ask =
        (m_streams.outIsTerminal || !m_streams.errIsTerminal) ? m_streams.out : m_streams.err;
    if (ask != m_streams.out) {
        std::fprintf(ask, "%s\n", question.c_str());
    }
    std::fprintf(ask, "[y/N] ");
    std::fflush(ask);
    char answer[64] = {};
    if (std::fgets(answer, sizeof answer, m_streams.in) == nullptr) {
        std::fputc('\n', ask);
        return false;
    }
    const std::string reply = ConsoleText(answer);
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

bool ConsoleReporter::ConfirmUpdate(const UpdateConfirmation& confirmation) {
    const std::string text = ConsoleText(ConfirmationText(Text(TXT_NEW_FIRMWARE), Text(TXT_CURRENT_IS),
                                                          confirmation.header, confirmation.deviceVersion));
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintTextLocked(text);
    m_confirmShown = true;
    m_confirmAccepted = AskLocked(text);
    return m_confirmAccepted;
}

void ConsoleReporter::OnProgress(uint32_t done, uint32_t total) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int percent = std::clamp(ProgressPercent(done, total), 0, 100);
    if (percent <= m_lastShown) return;
    // In a log a line per percent is noise: a line at the start, after every ten percent or
    // more, and at the end.
    if (!m_streams.errIsTerminal && m_lastShown >= 0 && percent < m_lastShown + kLogStep && percent != 100) {
        return;
    }
    m_lastShown = percent;
    if (m_streams.errIsTerminal) {
        const int filled = percent * kBarWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
        std::fprintf(m_streams.err, "\r[%s] %3d%%", bar.c_str(), percent);
        m_progressLineOpen = true;
    } else {
        std::fprintf(m_streams.err, "%d%%\n", percent);
    }
    std::fflush(m_streams.err);
}

void ConsoleReporter::OnMessage(TextOffset message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintTextLocked(Text(message));
}

void ConsoleReporter::OnUpdateEnded(const UpdateOutcome& /*outcome*/, std::optional<bool> /*deviceFound*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
}

}  // namespace brivon::cli
