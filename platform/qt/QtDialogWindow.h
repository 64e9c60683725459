// The update dialog as a Qt Widgets window: built from dialog template 102 (control order,
// ids, positions and sizes in dialog units through the dialog font), with icon 152.
//
// Every window operation may come from the update worker: it is then carried out on the
// GUI thread while the worker waits (a blocking queued call), so message boxes and the
// file dialog block the worker until the user answers. On the GUI thread it runs at once.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "app/DialogTemplate.h"
#include "platform/qt/DialogLayout.h"
#include "ports/DialogWindow.h"

namespace brivon {
class CUpdateDlg;
}

namespace brivon::qtui {

class QtDialogWindow final : public QDialog, public IDialogWindow {
  public:
    explicit QtDialogWindow(const DialogTemplate& dialogTemplate = UpdateDialogTemplate(),
                            QWidget* parent = nullptr);
    ~QtDialogWindow() override;

    // Connects the window to its controller: the update button's clicks, device notices and
    // close requests go to `dlg` (its OnBnClickedUsbUpdate, OnDeviceChange, OnClose).
    void Attach(CUpdateDlg& dlg);
    // The same connections one by one (tests use them without a controller).
    void SetClickHandler(std::function<void()> handler) { m_onClick = std::move(handler); }
    void SetDeviceChangeHandler(std::function<void(uint32_t)> handler) {
        m_onDeviceChange = std::move(handler);
    }
    // Returns false while the close must wait (an update runs); the controller closes the
    // window itself with EndDialog once it may.
    void SetCloseHandler(std::function<bool()> handler) { m_onClose = std::move(handler); }

    // The program is ending (a signal): the file dialog and the boxes open now close (a question
    // as cancelled, a message as read), and from now on a message box closes itself after
    // kEndingBoxMs, a question is answered cancel and the file dialog none, without being shown.
    // A message nobody got to read is also written to standard error.
    void EndModals();
    static constexpr int kEndingBoxMs = 3000;

    // The control with a template id, or nullptr.
    QWidget* Control(int controlId) const;
    DialogBaseUnits BaseUnits() const { return m_units; }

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

    // Escape and the window's close button both end here.
    void reject() override;

  protected:
    // Just before the window is mapped: the frame asked of the window manager.
    void showEvent(QShowEvent* event) override;

  private:
    void OnGuiThread(const std::function<void()>& work);
    // Runs `dialog` modally, as one of the open ones EndModals closes.
    int RunModal(QDialog& dialog);

    DialogBaseUnits m_units;
    std::map<int, QWidget*> m_controls;
    std::function<void()> m_onClick;
    std::function<void(uint32_t)> m_onDeviceChange;
    std::function<bool()> m_onClose;
    // GUI thread only: the file dialog and boxes open now, innermost last; whether the program ends.
    std::vector<QDialog*> m_modals;
    bool m_ending = false;
};

}  // namespace brivon::qtui
