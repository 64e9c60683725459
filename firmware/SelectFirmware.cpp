// Choosing the firmware file: the one step of an update in which the user takes part. It
// asks for a file, picks the section that fits the device, refuses what must be refused,
// shows the file's version beside the device's and, once the user confirms, prepares the
// update (and for a packet device announces the image).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "app/Texts.h"
#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Trace.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareSection.h"

namespace brivon {
namespace {

// The file dialog starts in the current directory, fetched into a buffer of this many wide
// characters (terminator included).
inline constexpr size_t kCurrentDirectoryBuffer = 256;

// The process's current directory (UTF-8) for the file dialog. A directory that does not fit
// the buffer, or that cannot be had, gives an empty one: the dialog then starts where the
// toolkit chooses rather than in a cut-off path.
std::string InitialDirectory() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error || current.u16string().size() >= kCurrentDirectoryBuffer) {
        return std::string();
    }
    const std::u8string utf8 = current.u8string();
    return std::string(utf8.begin(), utf8.end());
}

double VersionFigure(uint32_t version) {
    return static_cast<double>(version & 0xFFFF) / 100.0;
}

}  // namespace

int CUpdateDlg::SelectFirmwareFile() {
    // 1-3: the file dialog.
    FileDialogSettings settings;
    settings.openFile = true;
    settings.defaultExtension = "*.*";
    settings.initialFileName = std::string();
    settings.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    settings.filter = LoadLocalizedString(TXT_FILE_TYPE) + "(*.dat)|*.dat||";
    settings.initialDirectory = InitialDirectory();
    std::string chosen;
    if (Window().ShowFileDialog(settings, chosen) != IDOK) {
        return 0;
    }

    // 4.
    m_strFirmwarePath = chosen;

    // 5: the section. A packet device always gets the first section, as its update always streams
    // the first image; only a flash-command device's group chip looks for its own section.
    const bool flashCommand = g_bFlashCommandDevice.load() == 1;
    int32_t offset = 0;
    if (flashCommand && IsGroupChip(m_nChipId)) {
        offset = FindFirmwareSection(m_strFirmwarePath, m_nChipId);
        if (offset < 0) {
            return 0;
        }
    }

    // 6: the header. The file must hold the whole header and the whole image, and the image must
    // not be empty: both updates divide by the image size and stream the image to its end.
    CFirmwareFile file;
    if (file.Open(m_strFirmwarePath) == 0) {
        return 0;
    }
    const int64_t fileLength = file.GetLength();
    if (fileLength < 0) {
        return 0;
    }
    uint8_t bytes[kSectionHeaderSize] = {};
    const int32_t got =
        file.Seek(static_cast<uint64_t>(offset)) != 0 ? file.Read(bytes, kSectionHeaderSize) : -1;
    file.Close();
    const FirmwareSectionHeader header =
        ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize>(bytes));
    const int64_t imageEnd =
        static_cast<int64_t>(offset) + kSectionHeaderSize + static_cast<int64_t>(header.imageSize);
    if (got != static_cast<int32_t>(kSectionHeaderSize) || header.imageSize == 0 || imageEnd > fileLength) {
        const std::string text = FormatString("%s\n", LoadLocalizedString(TXT_NOT_RECOGNIZED).c_str());
        Window().MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
        return 0;
    }

    // 7.
    m_fwHeader = header;
    m_updateInfo.m_nStartAddress = header.startAddress;
    m_updateInfo.m_nImageSize = header.imageSize;
    m_updateInfo.m_nBytesSent = 0;
    m_updateInfo.m_nSectionOffset = offset;

    // 8: minimum versions, packet devices of one family only (a flash-command device may still
    // hold the family of a packet device seen earlier).
    if (!flashCommand && BelowMinimumVersion(m_nFirmwareFamily, m_nFirmwareVariant, header) != 0) {
        return 0;
    }

    // 9: the confirmation text. A device version that was never read, or a device without valid
    // firmware, has no figures worth showing: only the file's version is named then.
    const std::string newFirmware = LoadLocalizedString(TXT_NEW_FIRMWARE);
    const std::string currentIs = LoadLocalizedString(TXT_CURRENT_IS);
    const uint32_t device = g_nDevVersion.load();
    const double fileVersion = VersionFigure(header.version);
    const int fileBeta = header.beta;
    const double deviceVersion = VersionFigure(device);
    const int deviceBeta = static_cast<int>(device >> 16);
    std::string text;
    if (device == kVersionNotRead || device == kNoValidFirmware) {
        text = fileBeta != 0 ? FormatString("%s %.02f beta%d\n", newFirmware.c_str(), fileVersion, fileBeta)
                             : FormatString("%s %.02f\n", newFirmware.c_str(), fileVersion);
    } else if (fileBeta != 0 && deviceBeta != 0) {
        text = FormatString("%s %.02f beta%d %s %.02f beta%d\n", newFirmware.c_str(), fileVersion, fileBeta,
                            currentIs.c_str(), deviceVersion, deviceBeta);
    } else if (fileBeta != 0) {
        text = FormatString("%s %.02f beta%d %s %.02f\n", newFirmware.c_str(), fileVersion, fileBeta,
                            currentIs.c_str(), deviceVersion);
    } else if (deviceBeta != 0) {
        text = FormatString("%s %.02f %s %.02f beta%d\n", newFirmware.c_str(), fileVersion, currentIs.c_str(),
                            deviceVersion, deviceBeta);
    } else {
        text = FormatString("%s %.02f %s %.02f\n", newFirmware.c_str(), fileVersion, currentIs.c_str(),
                            deviceVersion);
    }

    // 10.
    if (Window().MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::OkCancel) == IDCANCEL) {
        Trace("MessageBox == IDCANCEL\n");
        return 0;
    }

    // 11: the chip may have changed while the user was deciding (the device was swapped and read
    // again); an image for a chip outside the group is not written to a group chip.
    if (flashCommand && IsGroupChip(m_nChipId) != 0 && IsGroupChip(header.chipId) == 0) {
        const std::string refusal = FormatString("%s\n", LoadLocalizedString(TXT_NOT_RECOGNIZED).c_str());
        Window().MessageBox(refusal, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
        return 0;
    }

    // 12-13.
    m_hid.SetReadTimeout(kTransferReadTimeoutMs);
    m_updateInfo.m_desVersion = header.VersionWord();

    // 14: a packet device is told about the image; it answers with its first data request.
    if (!flashCommand) {
        g_nPacketState = 1;
        SendFirmwareInfo(m_updateInfo);
        Trace("desVersion is %d\n", static_cast<int32_t>(m_updateInfo.m_desVersion));
    }
    return 1;
}

}  // namespace brivon
