// Which section of a firmware file an update uses, and why a file is refused: a choice made
// from the file and what is known of the device, with no user and no device involved. And the
// record of the section an update is carrying out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareSection.h"
#include "firmware/ParsedFirmware.h"

namespace brivon {

// What the choice knows of the device.
struct DeviceFacts {
    bool flashCommand = false;    // a flash-command device: its chip decides the section
    bool groupChip = false;       // flash-command devices: a group chip, which takes its own section
    bool chipKnown = false;       // flash-command devices: the chip said its id at the last read
    uint32_t chipId = 0;          // flash-command devices: the chip id identified (0 when not known)
    uint32_t flashBase = 0;       // flash-command devices: where the chip keeps its image
    uint16_t firmwareFamily = 0;  // packet devices: from the verification record
    uint8_t firmwareVariant = 0;
};

// Why a file, or its section, is not used.
enum class RefusalReason {
    None,
    FileUnreadable,       // the file cannot be opened or its length read
    NoSectionForChip,     // a group chip and no section carries its chip id
    NotRecognized,        // the section's header is cut short, its image empty or past the file's end,
                          // or the file is larger than any firmware file
    BelowMinimumVersion,  // older than the packet device accepts
    ChipMismatch,         // a group chip and a section made for a chip outside the group
    NotInBootMode,        // a packet device whose firmware type is not a boot mode's
    // A packet device that has not answered as a gamepad (its version, a verification record):
    // its ids are shared by devices of other kinds, so it is sent nothing but the version query.
    NotAGamepad,
    // A flash-command device and a section made to start at another address than the one where
    // the chip keeps its image (a file for another chip or another memory map): its erase would
    // miss the area its chunks are written to.
    WrongStartAddress,
    ImageTooLarge,  // the section's image is larger than any supported pad holds (kMaxImageSize)
};

struct SectionChoice {
    RefusalReason refusal = RefusalReason::None;
    // The chosen section; also set when the refusal came after its header was read
    // (BelowMinimumVersion).
    int32_t offset = 0;
    FirmwareSectionHeader header;
    bool headerRead = false;
    uint16_t minimumVersion = 0;  // BelowMinimumVersion: the device's minimum
    uint32_t flashBase = 0;       // WrongStartAddress: where the device keeps its image
    bool ok() const { return refusal == RefusalReason::None; }
};

// The section of the file at `path` an update of this device uses: for a flash-command group
// chip the first section made for its chip id; for another flash-command chip whose id is known
// the first section made for it when there is one; for every other device (and a chip without
// a section of its own) the first section, whatever chip id it carries. Refused when the file
// cannot be read, has no section for a group chip, when the section's header or image is not
// whole (or the file is larger than any firmware file), when a flash-command device's section
// starts elsewhere than at its flashBase, or when a packet device of a family with a minimum
// version would take the image as too old. The file is read once.
SectionChoice ChooseSection(const std::string& path, const DeviceFacts& device);
// The same choice from a file parsed already.
SectionChoice ChooseSection(const CParsedFirmware& file, const DeviceFacts& device);

// The transfer record of the current update: the section chosen and how far its image has gone.
struct UpdateInfo {
    uint8_t m_PacketData[128] = {};  // chunk buffer: image bytes read from the file just before they are sent
    uint32_t m_desVersion = 0;       // version word of the chosen section, once confirmed
    uint32_t m_nImageSize = 0;
    uint32_t m_nStartAddress = 0;
    uint32_t m_nBytesSent = 0;
    int32_t m_nSectionOffset = 0;
};

// Everything an update knows of its firmware file.
struct FirmwareTransfer {
    std::string m_strFirmwarePath;     // the file chosen
    FirmwareSectionHeader m_fwHeader;  // the header of its chosen section
    UpdateInfo m_updateInfo;
    // The confirmed image, read from the file when the user confirmed it: the update sends these
    // bytes, so a file changed or removed afterwards cannot put anything else on the pad.
    std::vector<uint8_t> m_image;
};

}  // namespace brivon
