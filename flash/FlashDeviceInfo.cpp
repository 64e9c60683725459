// Which chip a flash-command device is, where that chip keeps its firmware image and
// version word, and which version it holds now.
#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Bytes.h"

namespace brivon {
namespace {

constexpr uint32_t kChip3009 = 0x3009;  // the one chip outside the group with a map of its own

}  // namespace

void CUpdateDlg::ReadFlashDeviceInfo() {
    m_memMap = kDefaultMemoryMap;
    uint8_t chipId[4] = {};
    if (ReadChipId(chipId, sizeof chipId) != 0) {
        m_nChipId = GetLe32(chipId, 0);
        if (m_nChipId == kChip3009) {
            m_memMap = kChip3009MemoryMap;
        } else if (IsGroupChip(m_nChipId) != 0) {
            m_memMap = kGroupChipMemoryMap;
        }
    }
    // A chip that did not say what it is keeps the chip id read before and gets the default
    // map; its version is still read.
    uint8_t version[4] = {};
    if (ReadFlash(version, sizeof version, m_memMap.versionAddress) == 0) {
        return;  // g_nDevVersion keeps the caller's "not read" marker; nothing is shown
    }
    const uint32_t word = GetLe32(version, 0);
    g_nDevVersion = word;
    ShowDeviceVersion(word);
}

}  // namespace brivon
