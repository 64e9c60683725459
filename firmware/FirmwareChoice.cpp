#include "firmware/FirmwareChoice.h"

#include <algorithm>

#include "firmware/FirmwareFile.h"

namespace brivon {

SectionChoice ChooseSection(const std::string& path, const DeviceFacts& device) {
    SectionChoice choice;
    CFirmwareFile file;
    if (file.Open(path) == 0) {
        choice.refusal = RefusalReason::FileUnreadable;
        return choice;
    }
    const int64_t length = file.GetLength();
    if (length < 0) {
        choice.refusal = RefusalReason::FileUnreadable;
        return choice;
    }
    file.Close();

    // A packet device always gets the first section, as its update always streams the first
    // image. A flash-command group chip must find its own section; any other chip that said its
    // id takes its own when the file has one, else the first, as a file of one section is made.
    if (device.flashCommand && device.groupChip) {
        choice.offset = FindFirmwareSection(path, device.chipId);
        if (choice.offset < 0) {
            choice.offset = 0;
            choice.refusal = RefusalReason::NoSectionForChip;
            return choice;
        }
    } else if (device.flashCommand && device.chipKnown) {
        choice.offset = std::max(FindFirmwareSection(path, device.chipId), 0);
    }

    // The file must hold the whole header and the whole image, and the image must not be empty:
    // both updates divide by the image size and send the image to its end.
    if (file.Open(path) == 0) {
        choice.refusal = RefusalReason::FileUnreadable;
        return choice;
    }
    const std::optional<FirmwareSectionHeader> header =
        ReadSectionHeader(file, static_cast<uint64_t>(choice.offset), static_cast<uint64_t>(length));
    file.Close();
    if (header && header->imageSize > kMaxImageSize) {
        choice.header = *header;
        choice.headerRead = true;
        choice.refusal = RefusalReason::ImageTooLarge;
        return choice;
    }
    if (!header || header->imageSize == 0 ||
        static_cast<uint64_t>(choice.offset) + kSectionHeaderSize + header->imageSize >
            static_cast<uint64_t>(length)) {
        choice.refusal = RefusalReason::NotRecognized;
        return choice;
    }
    choice.header = *header;
    choice.headerRead = true;

    // The erase starts at the section's start address and the chunks go to the chip's flashBase:
    // only where the two are one address is the area written the area erased.
    if (device.flashCommand && header->startAddress != device.flashBase) {
        choice.refusal = RefusalReason::WrongStartAddress;
        choice.flashBase = device.flashBase;
        return choice;
    }

    // Minimum versions: packet devices of one family only (a flash-command device may carry the
    // family of a packet device seen earlier).
    if (!device.flashCommand &&
        BelowMinimumVersion(device.firmwareFamily, device.firmwareVariant, *header) != 0) {
        choice.refusal = RefusalReason::BelowMinimumVersion;
        choice.minimumVersion = MinimumFirmwareVersion(device.firmwareFamily, device.firmwareVariant);
    }
    return choice;
}

}  // namespace brivon
