#include "firmware/FirmwareChoice.h"

#include "firmware/ParsedFirmware.h"

namespace brivon {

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
    // A packet device always gets the first section, as its update always streams the first
    // image. A flash-command group chip must find its own section; any other chip that said its
    // id takes its own when the file has one, else the first, as a file of one section is made.
    std::optional<FirmwareSection> section = file.FirstSection();
    if (device.flashCommand && device.groupChip) {
        section = file.FirstSectionFor(device.chipId);
        if (!section) {
            choice.refusal = RefusalReason::NoSectionForChip;
            return choice;
        }
    } else if (device.flashCommand && device.chipKnown) {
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

    // The erase starts at the section's start address and the chunks go to the chip's flashBase:
    // only where the two are one address is the area written the area erased.
    if (device.flashCommand && header.startAddress != device.flashBase) {
        choice.refusal = RefusalReason::WrongStartAddress;
        choice.flashBase = device.flashBase;
        return choice;
    }

    // Minimum versions: packet devices of one family only (a flash-command device may carry the
    // family of a packet device seen earlier).
    if (!device.flashCommand &&
        BelowMinimumVersion(device.firmwareFamily, device.firmwareVariant, header) != 0) {
        choice.refusal = RefusalReason::BelowMinimumVersion;
        choice.minimumVersion = MinimumFirmwareVersion(device.firmwareFamily, device.firmwareVariant);
    }
    return choice;
}

}  // namespace brivon
