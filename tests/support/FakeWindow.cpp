/*
 * Stands in for the dialog's window in tests: it keeps what the controller sets and shows, and
 * answers its questions from queues the test fills beforehand. Each accessor takes the object's
 * mutex and returns a copy, so a worker thread and the test can use the window together. Hooks and
 * the controller are called with the mutex released, as they may call back into the window. Device
 * notices are only queued until the test pumps them into the controller. The trace recorder below
 * works the same way with a mutex of its own.
 */
#include "support/FakeWindow.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brivon::test {

// Titles and progress positions are kept as histories, so a test can check the steps in between;
// texts and the enabled and visible states keep the last value only.
void FakeWindow::SetWindowTitle(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_titles.push_back(text);
}
void FakeWindow::SetControlText(int controlId, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts[controlId] = text;
}
void FakeWindow::EnableControl(int controlId, bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabled[controlId] = enable;
}
void FakeWindow::ShowControl(int controlId, bool show) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_visible[controlId] = show;
}
void FakeWindow::SetProgressRange(int low, int high) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_range = {low, high};
}
void FakeWindow::SetProgressPos(int pos) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.push_back(pos);
}
// The order is: the confirmation hook, then the recording and the answer, then the after-box hook.
// Boxes() called from the first hook does not yet contain this box; called from the second it
// does.
int FakeWindow::MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons) {
    // The hooks run outside the lock: they may look at the window or change what it answers.
    std::function<void()> onConfirm;
    // Copies of the hooks are called, so a hook may replace itself while it runs.
    std::function<void()> afterBox;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        onConfirm = m_onConfirm;
        afterBox = m_afterBox;
    }
    // Only a box with OK and Cancel counts as a confirmation.
    if (buttons == MessageBoxButtons::OkCancel && onConfirm) onConfirm();
    // With no answer queued, the box is accepted.
    int answer = IDOK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back({text, caption, buttons});
        // Taken after the confirmation hook, so an answer queued from that hook to an empty queue
        // applies to this very box.
        if (!m_boxAnswers.empty()) {
            answer = m_boxAnswers.front();
            m_boxAnswers.pop_front();
        }
    }
    if (afterBox) afterBox();
    return answer;
}
// Uses one queued choice for each dialog. An empty queue and an empty entry both cancel and leave
// path untouched: after ChooseFile("a.dat") and CancelFileDialog(), the first dialog gives "a.dat"
// and the second cancels.
int FakeWindow::ShowFileDialog(const FileDialogSettings& settings, std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileDialogs.push_back(settings);
    if (m_files.empty() || m_files.front().empty()) {
        if (!m_files.empty()) m_files.pop_front();
        return IDCANCEL;
    }
    path = m_files.front();
    m_files.pop_front();
    return IDOK;
}
void FakeWindow::EndDialog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
}
void FakeWindow::PostDeviceChange(uint32_t eventType) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notices.push_back(eventType);
}
// Appends to the answers still waiting and does not replace them.
void FakeWindow::AnswerNextBoxes(std::vector<int> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int a : answers) m_boxAnswers.push_back(a);
}
void FakeWindow::ChooseFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.push_back(path);
}
void FakeWindow::CancelFileDialog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The empty string is the mark for a cancel in ShowFileDialog, so ChooseFile("") would cancel
    // as well.
    m_files.push_back(std::string());
}
void FakeWindow::ForgetFileChoices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
}
void FakeWindow::OnConfirm(std::function<void()> onConfirm) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onConfirm = std::move(onConfirm);
}
void FakeWindow::AfterBox(std::function<void()> afterBox) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_afterBox = std::move(afterBox);
}
// Delivers the queued notices on the caller's thread, oldest first, and returns how many there
// were. Notices posted while one is being handled are delivered in the same call.
int FakeWindow::PumpNotices(CUpdateDlg& dlg) {
    int pumped = 0;
    for (;;) {
        uint32_t notice = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_notices.empty()) return pumped;
            notice = m_notices.front();
            m_notices.pop_front();
        }
        // Called without the lock: std::mutex is not recursive, so a handler that changes a
        // control would otherwise deadlock.
        dlg.OnDeviceChange(notice, 0);
        ++pumped;
    }
}
std::string FakeWindow::Title() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_titles.empty() ? std::string() : m_titles.back();
}
std::vector<std::string> FakeWindow::Titles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_titles;
}
std::string FakeWindow::Text(int controlId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_texts.find(controlId);
    return it == m_texts.end() ? std::string() : it->second;
}
// A control that was never set counts as enabled, and in Visible as shown, whatever the real
// dialog starts with.
bool FakeWindow::Enabled(int controlId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_enabled.find(controlId);
    return it == m_enabled.end() ? true : it->second;
}
bool FakeWindow::Visible(int controlId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_visible.find(controlId);
    return it == m_visible.end() ? true : it->second;
}
int FakeWindow::ProgressPos() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress.empty() ? 0 : m_progress.back();
}
std::pair<int, int> FakeWindow::ProgressRange() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_range;
}
std::vector<int> FakeWindow::ProgressHistory() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_progress;
}
std::vector<ShownBox> FakeWindow::Boxes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}
std::vector<FileDialogSettings> FakeWindow::FileDialogs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fileDialogs;
}
std::vector<uint32_t> FakeWindow::PendingNotices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_notices.begin(), m_notices.end()};
}
bool FakeWindow::Ended() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

void RecordingTrace::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(text);
}
std::vector<std::string> RecordingTrace::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}
bool RecordingTrace::Contains(const std::string& text) const {
    // Takes no lock itself, since Count does and the mutex cannot be locked twice.
    return Count(text) > 0;
}
// Counts whole lines that equal the text; a part of a line does not match.
size_t RecordingTrace::Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), text));
}
void RecordingTrace::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

// Two lower-case digits a byte with single spaces between: 0x0a, 0xff gives "0a ff", and no bytes
// give an empty string.
std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        if (i > 0) out += ' ';
        out += buf;
    }
    return out;
}

}  // namespace brivon::test
