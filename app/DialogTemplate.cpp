/*
 * Holds the update dialog's styles, size, font and four controls as one constant table, built on
 * the first call. Its control ids are the ones CUpdateDlg gives its CDialogControl members, so a
 * window built from it answers the controller's calls.
 */
#include "app/DialogTemplate.h"

#include "ports/DialogWindow.h"

namespace brivon {

// The values are positional: reordering fields in DialogTemplate or DialogControlTemplate means
// reordering them here too.
const DialogTemplate& UpdateDialogTemplate() {
    // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT; WS_EX_APPWINDOW.
    static const DialogTemplate kTemplate{
        IDD_UPDATE_DIALOG,
        0x90C800C0u,
        0x00040000u,
        0,
        0,
        211,
        138,
        "s",
        9,
        "\xE5\xAE\x8B\xE4\xBD\x93",  // 宋体 (SimSun)
        0,
        false,
        1,
        {{
            {ControlKind::ProgressBar, "msctls_progress32", IDC_PROGRESS, "", 7, 7, 197, 14, 0x50800000u},
            {ControlKind::PushButton, "Button", IDC_USB_UPDATE, "USB_Update", 7, 109, 197, 22, 0x50010000u},
            {ControlKind::StaticCentered, "Static", IDC_DONE_LABEL, "Firmware upgraded!", 59, 91, 85, 12,
             0x50020001u},
            {ControlKind::StaticLeft, "Static", IDC_INSTRUCTIONS, "\xE9\x9D\x99\xE6\x80\x81", 7, 25, 197, 55,
             0x50020000u},  // 静态
        }},
    };
    return kTemplate;
}

}  // namespace brivon
