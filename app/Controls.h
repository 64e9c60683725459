// A control of the dialog, addressed by its id through the window port: the controller keeps one
// for the update button, the progress bar and each label.
#pragma once

#include <cstdint>
#include <string>

#include "ports/DialogWindow.h"

namespace brivon {

class CDialogControl {
  public:
    CDialogControl(IDialogWindow& window, int id) : m_window(window), m_nId(id) {}

    int GetDlgCtrlID() const { return m_nId; }
    void EnableWindow(bool enable) { m_window.EnableControl(m_nId, enable); }
    void ShowWindow(bool show) { m_window.ShowControl(m_nId, show); }
    void SetWindowText(const std::string& text) { m_window.SetControlText(m_nId, text); }
    // Progress bar messages (PBM_SETRANGE, PBM_SETPOS).
    void SetRange(int low, int high) { m_window.SetProgressRange(low, high); }
    void SetPos(int pos) { m_window.SetProgressPos(pos); }

  private:
    IDialogWindow& m_window;
    int m_nId;
};

}  // namespace brivon
