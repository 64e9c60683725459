// A window for tests: records every control change, answers message boxes and the
// file dialog from a script, and queues device notices until the test pumps them
// on its own thread (the test thread plays the UI thread). Hooks around its message boxes let
// a test act at that moment, as a user or the system would: swap the device, replace the file.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "ports/DialogWindow.h"

namespace brivon::test {

struct ShownBox {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons;
};

class FakeWindow final : public IDialogWindow {
  public:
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

    // Script: answers of the next message boxes (IDOK when the script is empty).
    void AnswerNextBoxes(std::vector<int> answers);
    // Script: the file the next file dialogs return; an empty optional answers Cancel.
    void ChooseFile(const std::string& path);
    void CancelFileDialog();
    // Drops the scripted choices no file dialog has taken (an update that ended before asking).
    void ForgetFileChoices();
    // Hooks (nullptr removes one): `onConfirm` runs while an OK/Cancel box (the confirmation) is
    // open, before it is answered; `afterBox` runs after any box was answered. They run on the
    // thread that shows the box, the update's worker as a rule.
    void OnConfirm(std::function<void()> onConfirm);
    void AfterBox(std::function<void()> afterBox);

    // Hands every queued device notice to dlg.OnDeviceChange, on the calling thread.
    int PumpNotices(CUpdateDlg& dlg);

    // What the window shows now and what it was asked to do.
    std::string Title() const;
    std::vector<std::string> Titles() const;  // every title set, in order
    std::string Text(int controlId) const;
    bool Enabled(int controlId) const;
    bool Visible(int controlId) const;
    int ProgressPos() const;
    std::pair<int, int> ProgressRange() const;
    std::vector<int> ProgressHistory() const;  // every position set, in order
    std::vector<ShownBox> Boxes() const;
    std::vector<FileDialogSettings> FileDialogs() const;
    std::vector<uint32_t> PendingNotices() const;
    bool Ended() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_titles;
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled;
    std::map<int, bool> m_visible;
    std::pair<int, int> m_range{0, 100};
    std::vector<int> m_progress;
    std::vector<ShownBox> m_boxes;
    std::deque<int> m_boxAnswers;
    std::function<void()> m_onConfirm;
    std::function<void()> m_afterBox;
    std::deque<std::string> m_files;  // "" = Cancel
    std::vector<FileDialogSettings> m_fileDialogs;
    std::deque<uint32_t> m_notices;
    bool m_ended = false;
};

// Collects trace lines.
class RecordingTrace final : public ITraceSink {
  public:
    void Write(const std::string& text) override;
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;
    size_t Count(const std::string& text) const;
    void Clear();

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Hex dump for failure messages.
std::string Hex(const uint8_t* bytes, size_t n);

}  // namespace brivon::test
