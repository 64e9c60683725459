// Placeholder until the chip identification lands.
#include "app/UpdateDlg.h"

namespace brivon {
void CUpdateDlg::ReadFlashDeviceInfo() {}
}  // namespace brivon
