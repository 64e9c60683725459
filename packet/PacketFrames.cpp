// Placeholder until the packet frames land.
#include "app/UpdateDlg.h"
#include "packet/PacketProtocol.h"

namespace brivon {
uint8_t g_sendBuffer[64];
void CUpdateDlg::SendFirmwarePacket(uint8_t, const uint8_t*, int32_t) {}
void CUpdateDlg::SendFirmwareInfo(const UpdateInfo&) {}
void CUpdateDlg::SendFirmwareData(const uint8_t*, int32_t) {}
int SendShortMessage(uint8_t, uint8_t) { return 0; }
}  // namespace brivon
