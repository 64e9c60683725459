// Placeholder until the firmware selection lands.
#include "app/UpdateDlg.h"

namespace brivon {
int CUpdateDlg::SelectFirmwareFile() { return 0; }
}  // namespace brivon
