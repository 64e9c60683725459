// Which section of a firmware file an update uses, and why a file is refused: a choice made
// from the file and what is known of the device, with no user and no device involved. And the
// record of the section an update is carrying out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/FirmwareSection.h"
#include "firmware/ParsedFirmware.h"

namespace brivon {

// Which section of a file a device takes.
enum class SectionRule {
    First,         // the first section, whatever chip id it carries
    OwnWhenThere,  // the first section made for the device's chip id when there is one, else the first
    OwnOnly,       // the first section made for the device's chip id; none: the file is refused
};

// What the choice knows of the device: what a file must hold for it, as its family says.
struct DeviceFacts {
    SectionRule section = SectionRule::First;
    uint32_t chipId = 0;  // the chip id identified (0 when not known); OwnWhenThere, OwnOnly
    // Where the section's image must start: where the device keeps its image. Nothing: anywhere.
    std::optional<uint32_t> imageStart;
    // The oldest firmware version the device takes, and at exactly that version only a release;
    // 0: any.
    uint16_t minimumVersion = 0;
};

// Why a file, or its section, is not used.
enum class RefusalReason {
    None,
    FileUnreadable,       // the file cannot be opened or its length read
    NoSectionForChip,     // a device that takes only its own chip's section, and no section carries
                          // its chip id
    NotRecognized,        // the section's header is cut short, its image empty or past the file's end,
                          // or the file is larger than any firmware file
    BelowMinimumVersion,  // older than the device accepts
    ChipMismatch,         // a group chip and a section made for a chip outside the group
    NotInBootMode,        // a packet device whose firmware type is not a boot mode's
    // A packet device that has not answered as a gamepad (its version, a verification record):
    // its ids are shared by devices of other kinds, so it is sent nothing but the version query.
    NotAGamepad,
    // A section made to start at another address than the one where the device keeps its image
    // (a file for another chip or another memory map): its erase would miss the area its chunks
    // are written to.
    WrongStartAddress,
    ImageTooLarge,  // the section's image is larger than any supported pad holds (kMaxImageSize)
};

// Whether a device of this minimum version (0: none) refuses the image `header` describes.
bool BelowMinimumVersion(uint16_t minimumVersion, const FirmwareSectionHeader& header);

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

// The section of the file at `path` an update of this device uses, by the device's section rule.
// Refused when the file cannot be read, has no section for a device that takes only its own,
// when the section's header or image is not whole (or the file is larger than any firmware file),
// when the section starts elsewhere than where the device keeps its image, or when it is older
// than the device takes. The file is read once.
SectionChoice ChooseSection(const std::string& path, const DeviceFacts& device);
// The same choice from a file parsed already.
SectionChoice ChooseSection(const CParsedFirmware& file, const DeviceFacts& device);

// The transfer record of the current update: the section chosen and how far its image has gone.
struct UpdateInfo {
    uint8_t m_PacketData[128] =
        {};                     // piece buffer: the image's next bytes, copied from memory as they go out
    uint32_t m_desVersion = 0;  // version word of the chosen section, once confirmed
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
    // The confirmed image, read from the file with the header the confirmation shows, before the
    // user is asked: the update sends these bytes, so a file changed or removed afterwards cannot
    // put anything else on the pad.
    std::vector<uint8_t> m_image;
};

}  // namespace brivon
