// The fake window with hooks around its message boxes: `onConfirm` runs while an OK/Cancel box
// (the confirmation) is open, before it is answered; `afterBox` runs after any box was answered.
// Tests use them for what a user or the system does at that moment: swapping the device,
// replacing the file.
#pragma once

#include <functional>
#include <string>

#include "ports/DialogWindow.h"
#include "support/FakeWindow.h"

namespace brivon::test {

class HookedWindow final : public IDialogWindow {
  public:
    explicit HookedWindow(FakeWindow& inner) : m_inner(inner) {}
    void SetWindowTitle(const std::string& text) override { m_inner.SetWindowTitle(text); }
    void SetControlText(int id, const std::string& text) override { m_inner.SetControlText(id, text); }
    void EnableControl(int id, bool enable) override { m_inner.EnableControl(id, enable); }
    void ShowControl(int id, bool show) override { m_inner.ShowControl(id, show); }
    void SetProgressRange(int low, int high) override { m_inner.SetProgressRange(low, high); }
    void SetProgressPos(int pos) override { m_inner.SetProgressPos(pos); }
    int MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons) override {
        if (buttons == MessageBoxButtons::OkCancel && onConfirm) onConfirm();
        const int answer = m_inner.MessageBox(text, caption, buttons);
        if (afterBox) afterBox();
        return answer;
    }
    int ShowFileDialog(const FileDialogSettings& settings, std::string& path) override {
        return m_inner.ShowFileDialog(settings, path);
    }
    void EndDialog() override { m_inner.EndDialog(); }
    void PostDeviceChange(uint32_t eventType) override { m_inner.PostDeviceChange(eventType); }

    std::function<void()> onConfirm;
    std::function<void()> afterBox;

  private:
    FakeWindow& m_inner;
};

}  // namespace brivon::test
