/*
 * Defines the words, buffers and pointers shared across the process, with one function that zeroes
 * the words and buffers and leaves the dialog and control pointers as they are.
 */
#include "app/UpdateState.h"

#include <cstring>

#include "hid/Hid.h"
#include "packet/PacketProtocol.h"

namespace brivon {

CUpdateDlg* g_pUpdateDlg = nullptr;
std::atomic<uint32_t> g_bFlashCommandDevice{0};
std::atomic<uint32_t> g_nDevVersion{0};
std::atomic<uint32_t> g_nPacketState{0};
std::atomic<uint32_t> g_bStopped{0};
std::atomic<uint32_t> g_nFirmwareType{0};
uint8_t g_recvBuf[64] = {};

CDialogControl* g_pUpdateButton = nullptr;
CDialogControl* g_pProgressBar = nullptr;
CDialogControl* g_pDoneLabel = nullptr;
CDialogControl* g_pInstructionsLabel = nullptr;

// The words are cleared one by one and the buffers without a lock, so no worker may be using them
// during the call.
void ResetProcessState() {
    g_bFlashCommandDevice = 0;
    g_nDevVersion = 0;
    g_nPacketState = 0;
    g_bStopped = 0;
    g_nFirmwareType = 0;
    std::memset(g_recvBuf, 0, sizeof g_recvBuf);
    std::memset(g_hidOutReport, 0, sizeof g_hidOutReport);
    std::memset(g_sendBuffer, 0, sizeof g_sendBuffer);
}

}  // namespace brivon
