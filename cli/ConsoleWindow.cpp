/*
 * Carries out a dialog's calls as printed lines, a prompt and a progress bar on three streams.
 * Methods whose name ends in Locked expect the caller to hold m_mutex, which is not recursive, so
 * they must not call the public methods that take it. A printed line, trace text or message box
 * first ends a half-drawn bar line, since bar and text may share a terminal. Device notices have a
 * mutex of their own, so posting or fetching one does not wait while a prompt holds m_mutex.
 */
#include "cli/ConsoleWindow.h"

#include <algorithm>
#include <cstring>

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
    // For a text of blanks only, first and last both equal out.size(); substr accepts that
    // position and gives an empty string.
    return out.substr(first, last - first);
}

ConsoleWindow::ConsoleWindow(const ConsoleStreams& streams, bool assumeYes)
    : m_streams(streams), m_assumeYes(assumeYes) {}

void ConsoleWindow::SetFirmwareFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firmwareFile = path;
}

void ConsoleWindow::BeginProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progressActive = true;
    // Below every percentage, so that even 0 is shown and a second update starts over.
    m_lastShown = -1;
}

void ConsoleWindow::EndProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    m_progressActive = false;
}

void ConsoleWindow::CloseProgressLineLocked() {
    // Only the terminal bar leaves its line open; progress in a log ends each line itself. Closing
    // twice, or with nothing drawn, prints nothing.
    if (m_progressLineOpen) {
        std::fputc('\n', m_streams.err);
        std::fflush(m_streams.err);
        m_progressLineOpen = false;
    }
}

void ConsoleWindow::PrintLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fprintf(m_streams.out, "%s\n", line.c_str());
    std::fflush(m_streams.out);
}

void ConsoleWindow::ErrorLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fprintf(m_streams.err, "brivon-update-cli: %s\n", line.c_str());
    std::fflush(m_streams.err);
}

void ConsoleWindow::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    std::fwrite(text.data(), 1, text.size(), m_streams.err);
    std::fflush(m_streams.err);
}

bool ConsoleWindow::WaitNotice(uint32_t& eventType, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(m_noticeMutex);
    // The predicate is tested before sleeping and after each wake-up, so a notice posted earlier
    // is found at once and a spurious wake-up is not taken for one. On a timeout eventType keeps
    // its old value.
    if (!m_noticeArrived.wait_for(lock, wait, [this] { return !m_notices.empty(); })) {
        return false;
    }
    eventType = m_notices.front();
    m_notices.pop_front();
    return true;
}

int ConsoleWindow::BoxesShown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}
bool ConsoleWindow::ConfirmationShown() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmShown;
}
bool ConsoleWindow::ConfirmationAccepted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_confirmAccepted;
}
int ConsoleWindow::ButtonDisables() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buttonDisables;
}
std::string ConsoleWindow::Title() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_title;
}

void ConsoleWindow::SetWindowTitle(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_title = text;
}

// The console shows no labels or button: the outcome of an update is told by the message boxes
// and the exit status.
void ConsoleWindow::SetControlText(int /*controlId*/, const std::string& /*text*/) {}
void ConsoleWindow::EnableControl(int controlId, bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (controlId == IDC_USB_UPDATE && !enable) ++m_buttonDisables;
}
void ConsoleWindow::ShowControl(int /*controlId*/, bool /*show*/) {}

void ConsoleWindow::SetProgressRange(int low, int high) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_low = low;
    m_high = high;
}

void ConsoleWindow::SetProgressPos(int pos) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only an update's progress is shown, and only forward: the bar going back to 0 after the
    // completion box is the dialog tidying up, not progress.
    const int span = std::max(1, m_high - m_low);
    // A range of 0 to 500 and position 123 give 12300 / 500 = 24 percent. The span is at least 1,
    // so equal limits do not divide by zero, and positions outside the range clamp to 0 or 100.
    const int percent = std::clamp((pos - m_low) * 100 / span, 0, 100);
    if (!m_progressActive || percent <= m_lastShown) return;
    // In a log a line per percent is noise: a line at the start, after every ten percent or
    // more, and at the end.
    if (!m_streams.errIsTerminal && m_lastShown >= 0 && percent < m_lastShown + kLogStep && percent != 100) {
        // m_lastShown stays as it was, so skipped steps add up: after 12, the values 13 to 21
        // print nothing and 22 prints.
        return;
    }
    m_lastShown = percent;
    if (m_streams.errIsTerminal) {
        const int filled = percent * kBarWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), ' ');
        // The carriage return redraws over the same line; bar and number keep a fixed width, so
        // nothing of the old drawing remains.
        std::fprintf(m_streams.err, "\r[%s] %3d%%", bar.c_str(), percent);
        m_progressLineOpen = true;
    } else {
        std::fprintf(m_streams.err, "%d%%\n", percent);
    }
    std::fflush(m_streams.err);
}

bool ConsoleWindow::AskLocked() {
    // Tested before the terminal check, so that --yes also works in a script.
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
    std::fprintf(m_streams.out, "[y/N] ");
    std::fflush(m_streams.out);
    char answer[64] = {};
    // End of input or a read error declines. The newline ends the prompt's line, as no Enter key
    // did.
    if (std::fgets(answer, sizeof answer, m_streams.in) == nullptr) {
        std::fputc('\n', m_streams.out);
        return false;
    }
    // fgets keeps the newline of the line it read; without the trimming even "y" would match
    // nothing. An empty reply declines.
    const std::string reply = ConsoleText(answer);
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

int ConsoleWindow::MessageBox(const std::string& text, const std::string& /*caption*/,
                              MessageBoxButtons buttons) {
    // The caption is always the title text: a console line needs no caption.
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseProgressLineLocked();
    ++m_boxes;
    std::fprintf(m_streams.out, "%s\n", ConsoleText(text).c_str());
    std::fflush(m_streams.out);
    if (buttons == MessageBoxButtons::Ok) {
        return IDOK;
    }
    m_confirmShown = true;
    m_confirmAccepted = AskLocked();
    return m_confirmAccepted ? IDOK : IDCANCEL;
}

int ConsoleWindow::ShowFileDialog(const FileDialogSettings& /*settings*/, std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_firmwareFile.empty()) {
        return IDCANCEL;
    }
    path = m_firmwareFile;
    return IDOK;
}

void ConsoleWindow::EndDialog() {}

void ConsoleWindow::PostDeviceChange(uint32_t eventType) {
    {
        // The lock ends before the notification, so a woken waiter does not find it still held
        // here.
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        m_notices.push_back(eventType);
    }
    m_noticeArrived.notify_all();
}

}  // namespace brivon::cli
