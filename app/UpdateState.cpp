#include "app/UpdateState.h"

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

}  // namespace brivon
