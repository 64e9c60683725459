// The Windows headers, as the Win32 front end includes them. Windows defines as macros
// several names that the tool's own headers use for constants and members (IDOK,
// IDCANCEL, the OFN_ and DBT_ values, MessageBox, SetWindowText). They are undone here;
// the tool's constants carry the same values, and Win32 code calls the wide functions
// by their full names (MessageBoxW, SetWindowTextW). Include this, never <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <setupapi.h>
extern "C" {  // mingw-w64 declares the HID functions without C linkage
#include <hidsdi.h>
}
// clang-format on

#undef IDOK
#undef IDCANCEL
#undef OFN_OVERWRITEPROMPT
#undef OFN_HIDEREADONLY
#undef DBT_DEVNODES_CHANGED
#undef DBT_DEVICEARRIVAL
#undef DBT_DEVICEREMOVECOMPLETE
#undef MessageBox
#undef SetWindowText
