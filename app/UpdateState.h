// Process-wide state of the tool. Words shared by the UI thread and the update
// worker are atomics: each is read and written whole, nothing is locked.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/Controls.h"

namespace brivon {

class CUpdateDlg;

extern CUpdateDlg* g_pUpdateDlg;                     // the one dialog, set by its constructor
extern std::atomic<uint32_t> g_bFlashCommandDevice;  // 1 = the device last found takes flash commands
extern std::atomic<uint32_t> g_nDevVersion;          // device version word; 0x5A5A5A5A = not read
extern std::atomic<uint32_t> g_nPacketState;         // packet transfer state 0..3
extern std::atomic<uint32_t> g_bStopped;             // 1 = no update running / the running one ended
extern std::atomic<uint32_t> g_nFirmwareType;        // firmware type byte of a packet device
extern uint8_t g_recvBuf[64];                        // payload of the last report read by a protocol

// Puts the process-wide state back to its values at process start (the dialog's
// construction does this: one dialog per process).
void ResetProcessState();

extern CDialogControl* g_pUpdateButton;
extern CDialogControl* g_pProgressBar;
extern CDialogControl* g_pDoneLabel;
extern CDialogControl* g_pInstructionsLabel;

}  // namespace brivon
