// Placeholder until the packet update flow lands.
#include "app/UpdateDlg.h"

namespace brivon {
void CUpdateDlg::ReadPacketVersion() {}
void CUpdateDlg::OnPacketMessage(const uint8_t*, uint16_t) {}
void CUpdateDlg::OnVerificationId(const uint8_t*) {}
void CUpdateDlg::OnFirmwareMessage(const uint8_t*) {}
void CUpdateDlg::StopPacketUpdate() {}
void CUpdateDlg::ReportUpdateFailure() {}
void CUpdateDlg::PacketUpdate() { RefreshDeviceState(); }
unsigned long Usb_UpdateThread(void*) { return 0; }
}  // namespace brivon
