// Placeholder until the flash command exchanges land.
#include "app/UpdateDlg.h"

namespace brivon {
int IsGroupChip(uint32_t) { return 0; }
uint16_t CalcCrc16(const uint8_t*, int32_t) { return 0xFFFF; }
int CUpdateDlg::SendFlashCommand(const uint8_t*, uint32_t, uint32_t, uint32_t, uint16_t, int) { return 0; }
int CUpdateDlg::ReadFlash(uint8_t*, uint32_t, uint32_t) { return 0; }
int CUpdateDlg::ReadChipId(uint8_t*, uint32_t) { return 0; }
int CUpdateDlg::EraseFlash(uint32_t, uint32_t) { return 0; }
int CUpdateDlg::EraseFlashPolled(uint32_t, uint32_t) { return 0; }
int CUpdateDlg::WriteFlash(const uint8_t*, uint32_t, uint32_t, uint32_t, int) { return 0; }
int CUpdateDlg::RunFirmware() { return 0; }
}  // namespace brivon
