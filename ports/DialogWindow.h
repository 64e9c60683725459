// The update dialog's window, as the controller sees it. A front end (Qt, Win32,
// the console tool, a test) implements it; the controller never touches a toolkit.
//
// Threading contract, kept by every implementation: the controller calls these
// operations from the UI thread and from the update worker. A call made from the
// worker is carried out on the UI thread while the worker waits for it to finish
// (send semantics). MessageBox and ShowFileDialog block their caller until the
// user answers; the UI thread keeps handling events meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "ports/HidSystem.h"

namespace brivon {

// Control ids of dialog template 102.
enum ControlId : int {
    IDC_PROGRESS = 1003,
    IDC_USB_UPDATE = 1007,
    IDC_DONE_LABEL = -1,  // the centred completion label, the only control with id -1
    IDC_INSTRUCTIONS = 1008,
};

// Message box and file dialog answers (the values of the Windows dialog results).
enum DialogAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
};

enum class MessageBoxButtons { Ok, OkCancel };

// Flags of the firmware file dialog, with their Windows values.
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;

struct FileDialogSettings {
    bool openFile = true;          // open, not save
    std::string defaultExtension;  // "*.*"
    std::string initialFileName;   // empty
    uint32_t flags = 0;            // OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
    // Windows filter syntax: "description|pattern|...||", e.g. "File type(*.dat)|*.dat||".
    std::string filter;
    std::string initialDirectory;  // UTF-8; empty = the toolkit's choice
};

class IDialogWindow : public IDeviceChangeSink {
  public:
    virtual ~IDialogWindow() = default;

    virtual void SetWindowTitle(const std::string& text) = 0;
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    virtual void EnableControl(int controlId, bool enable) = 0;
    virtual void ShowControl(int controlId, bool show) = 0;
    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressPos(int pos) = 0;

    // A message box owned by the dialog; returns IDOK or IDCANCEL.
    virtual int MessageBox(const std::string& text, const std::string& caption,
                           MessageBoxButtons buttons) = 0;

    // The file-open dialog owned by the dialog. On IDOK, `path` holds the chosen file's full path (UTF-8).
    virtual int ShowFileDialog(const FileDialogSettings& settings, std::string& path) = 0;

    // Closes the dialog (ends its modal loop). Used when a close was asked for while an update
    // ran and that update has now ended.
    virtual void EndDialog() = 0;

    // IDeviceChangeSink: a device arrival or removal notice from the HID system, from any thread.
    // The window hands it to the controller's OnDeviceChange on the UI thread (queued, not
    // waited for).
};

}  // namespace brivon
