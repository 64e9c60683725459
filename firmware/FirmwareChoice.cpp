#include "firmware/FirmwareChoice.h"

#include "firmware/ParsedFirmware.h"

namespace brivon {

bool BelowMinimumVersion(uint16_t minimumVersion, const FirmwareSectionHeader& header) {
    if (minimumVersion == 0) return false;
    return header.version < minimumVersion || (header.version == minimumVersion && header.beta != 0);
}

SectionChoice ChooseSection(const std::string& path, const DeviceFacts& device) {
    const std::optional<CParsedFirmware> file = CParsedFirmware::Read(path);
    if (!file) {
        SectionChoice choice;
        choice.refusal = RefusalReason::FileUnreadable;
        return choice;
    }
    return ChooseSection(*file, device);
}

SectionChoice ChooseSection(const CParsedFirmware& file, const DeviceFacts& device) {
    SectionChoice choice;
    if (file.TooLarge()) {
        choice.refusal = RefusalReason::NotRecognized;  // no firmware file: its sections were not read
        return choice;
    }
    // A device takes the first section, or the first made for its chip: one that must have its own
    // finds it or refuses the file, another takes its own when the file has one, as a file of one
    // section is made.
    std::optional<FirmwareSection> section = file.FirstSection();
    if (device.section == SectionRule::OwnOnly) {
        section = file.FirstSectionFor(device.chipId);
        if (!section) {
            choice.refusal = RefusalReason::NoSectionForChip;
            return choice;
        }
    } else if (device.section == SectionRule::OwnWhenThere) {
        if (const std::optional<FirmwareSection> own = file.FirstSectionFor(device.chipId)) {
            section = own;
        }
    }
    // The file must hold the whole header and the whole image, and the image must not be empty:
    // both updates divide by the image size and send the image to its end.
    if (!section) {
        choice.refusal = RefusalReason::NotRecognized;
        return choice;
    }
    const FirmwareSectionHeader& header = section->header;
    choice.offset = static_cast<int32_t>(section->offset);  // within a file of at most 64 MiB
    if (header.imageSize > kMaxImageSize) {
        choice.header = header;
        choice.headerRead = true;
        choice.refusal = RefusalReason::ImageTooLarge;
        return choice;
    }
    if (header.imageSize == 0 || section->End() > file.Length()) {
        choice.refusal = RefusalReason::NotRecognized;
        return choice;
    }
    choice.header = header;
    choice.headerRead = true;

    // The erase starts at the section's start address and the chunks go where the device keeps its
    // image: only where the two are one address is the area written the area erased.
    if (device.imageStart && header.startAddress != *device.imageStart) {
        choice.refusal = RefusalReason::WrongStartAddress;
        choice.flashBase = *device.imageStart;
        return choice;
    }

    if (BelowMinimumVersion(device.minimumVersion, header)) {
        choice.refusal = RefusalReason::BelowMinimumVersion;
        choice.minimumVersion = device.minimumVersion;
    }
    return choice;
}

}  // namespace brivon
