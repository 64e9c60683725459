// The update of a flash-command device, on the worker thread the update button starts:
// choose and confirm a file, erase the image area, write the image in chunks while the
// progress bar advances, stamp the new version word, run the new firmware, tell the user.
// A failure after the confirmation ends the update without a message; m_updateOutcome
// tells front ends that report it how the update ended.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/Controls.h"
#include "app/Texts.h"
#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Bytes.h"
#include "common/Trace.h"

namespace brivon {
namespace {

// A chunk whose write exchange fails is sent again at most this many times before the update
// ends. One exchange already reads up to 20 answers (200 ms at the transfer read time-out), so
// three more sends ride out a bootloader that was briefly busy or lost one report, while a device
// that has stopped answering ends the update within a second instead of never.
constexpr int kChunkWriteRetries = 3;

// The version word is erased in a block of this size on group chips, where it lies outside the
// image area.
constexpr uint32_t kVersionEraseSize = 32;

// Largest piece asked of the file in one read while the image is loaded.
constexpr uint32_t kFileReadPiece = 1u << 20;

// Loads the image of the chosen section: `size` bytes behind its 28-byte header. False when the
// file cannot be opened, no longer holds the confirmed header (it was replaced), is shorter than
// the header announces, or fails to read. The file is closed again on every path, so it is never
// held open past the write loop.
bool LoadImage(CFirmwareFile& file, const std::string& path, int32_t sectionOffset,
               const FirmwareSectionHeader& confirmed, uint32_t size, std::vector<uint8_t>& image) {
    if (sectionOffset < 0 || file.Open(path) == 0) {
        return false;
    }
    const uint64_t start = static_cast<uint64_t>(sectionOffset) + kSectionHeaderSize;
    const int64_t length = file.GetLength();
    bool ok = length >= 0 && static_cast<uint64_t>(length) >= start + size &&
              SectionHeaderUnchanged(file, sectionOffset, confirmed) != 0 && file.Seek(start) != 0;
    if (ok) {
        try {
            image.resize(size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    uint32_t got = 0;
    while (ok && got < size) {
        const int32_t n = file.Read(image.data() + got, std::min(size - got, kFileReadPiece));
        if (n <= 0) {
            ok = false;  // the file changed or failed after it was confirmed
        } else {
            got += static_cast<uint32_t>(n);
        }
    }
    file.Close();
    return ok;
}

// Everything after the confirmation, up to and including the completion message. False on a
// failure, which ends the update silently.
bool FlashConfirmedFirmware(CUpdateDlg& dlg) {
    UpdateInfo& info = dlg.m_updateInfo;
    const uint32_t size = info.m_nImageSize;
    if (size == 0) {
        return false;  // a section without an image: nothing to write, no progress to show
    }
    // The image is read before the erase: a file that went missing or shrank after the
    // confirmation leaves the device's firmware as it was.
    std::vector<uint8_t> image;
    if (!LoadImage(dlg.m_firmwareFile, dlg.m_strFirmwarePath, info.m_nSectionOffset, dlg.m_fwHeader, size,
                   image)) {
        return false;
    }

    const int erased = dlg.IsGroupChip(dlg.m_nChipId) != 0 ? dlg.EraseFlashPolled(info.m_nStartAddress, size)
                                                           : dlg.EraseFlash(info.m_nStartAddress, size);
    if (erased == 0) {
        return false;
    }

    int shown = ProgressPercent(info.m_nBytesSent, size);
    g_pProgressBar->SetPos(shown);
    uint32_t offset = 0;
    while (offset < size) {
        // The last chunk ends with the image: bytes of a following section never reach the device.
        const uint32_t n = std::min(size - offset, kFlashMaxData);
        std::memcpy(info.m_PacketData, image.data() + offset, n);
        int retries = 0;
        while (dlg.WriteFlash(info.m_PacketData, dlg.m_memMap.flashBase + offset, n, size, 1) == 0) {
            if (++retries > kChunkWriteRetries) {
                return false;
            }
        }
        offset += n;
        info.m_nBytesSent += n;
        // The bar moves when its whole percent does. Each move is a call the worker waits for on
        // the UI thread; a 1 MiB image has 22 796 chunks but only 100 positions to show.
        const int percent = ProgressPercent(info.m_nBytesSent, size);
        if (percent != shown) {
            g_pProgressBar->SetPos(percent);
            shown = percent;
        }
    }

    if (dlg.WriteVersionStamp() == 0) {
        return false;  // the image is in place, the version word is not
    }
    dlg.RunFirmware();  // the device may restart before it answers: not a failure

    g_bStopped = 1;
    dlg.m_updateOutcome = UpdateOutcome::Upgraded;
    dlg.Window().MessageBox(FormatString("\n %s \n", dlg.LoadLocalizedString(TXT_UPGRADED).c_str()),
                            dlg.LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
    g_pDoneLabel->ShowWindow(true);
    g_pProgressBar->SetPos(0);
    return true;
}

}  // namespace

void CUpdateDlg::FlashUpdate() {
    if (SelectFirmwareFile() == 0) {
        m_updateOutcome = UpdateOutcome::Declined;
    } else if (!FlashConfirmedFirmware(*this)) {
        m_updateOutcome = UpdateOutcome::Failed;
    }
    RefreshDeviceState();
}

int CUpdateDlg::WriteVersionStamp() {
    if (IsGroupChip(m_nChipId) != 0 && EraseFlashPolled(m_memMap.versionAddress, kVersionEraseSize) == 0) {
        return 0;
    }
    uint8_t word[4];
    PutLe32(word, 0, m_updateInfo.m_desVersion);
    return WriteFlash(word, m_memMap.versionAddress, sizeof word, sizeof word, 0);
}

unsigned long FlashUpdateThread(void* /*parameter*/) {
    if (g_pUpdateDlg != nullptr) {
        g_pUpdateDlg->FlashUpdate();
    }
    return 0;
}

}  // namespace brivon
