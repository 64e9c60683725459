// Placeholder until the flash update sequence lands.
#include "app/UpdateDlg.h"

namespace brivon {
void CUpdateDlg::FlashUpdate() { RefreshDeviceState(); }
int CUpdateDlg::WriteVersionStamp() { return 0; }
unsigned long FlashUpdateThread(void*) { return 0; }
}  // namespace brivon
