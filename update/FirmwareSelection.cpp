// Choosing the firmware file: the one step of an update in which the user takes part. It asks
// for a file, picks the section that fits the device, refuses what must be refused, shows the
// file's version beside the device's and, once the user confirms, prepares the update (and for
// a packet device announces the image).
#include "common/Trace.h"
#include "update/UpdateEngine.h"

namespace brivon {
namespace {

UpdateOutcome Ended(OutcomeKind kind, RefusalReason refusal = RefusalReason::None) {
    UpdateOutcome outcome;
    outcome.kind = kind;
    outcome.refusal = refusal;
    return outcome;
}

}  // namespace

DeviceFacts CUpdateEngine::Facts() const {
    DeviceFacts facts;
    facts.flashCommand = FlashCommandDevice();
    facts.chipKnown = m_flash.ChipKnown();
    facts.chipId = m_flash.ChipId();
    facts.groupChip = IsGroupChip(facts.chipId) != 0;
    facts.flashBase = m_flash.Map().flashBase;
    facts.firmwareFamily = m_packet.FirmwareFamily();
    facts.firmwareVariant = m_packet.FirmwareVariant();
    return facts;
}

int CUpdateEngine::SelectFirmwareFile() {
    const std::optional<std::string> chosen = m_observer.ChooseFirmwareFile();
    if (!chosen) {
        m_selectionOutcome = Ended(OutcomeKind::Declined);
        return 0;
    }
    m_transfer.m_strFirmwarePath = *chosen;

    const DeviceFacts facts = Facts();
    const SectionChoice choice = ChooseSection(m_transfer.m_strFirmwarePath, facts);
    m_selectionOutcome = Ended(OutcomeKind::Refused, choice.refusal);
    m_selectionOutcome.chipId = facts.chipId;
    switch (choice.refusal) {
        case RefusalReason::FileUnreadable:
        case RefusalReason::NoSectionForChip:
            return 0;  // nothing is shown
        case RefusalReason::ImageTooLarge:
            m_selectionOutcome.header = choice.header;  // its size says why
            m_selectionOutcome.headerRead = true;
            [[fallthrough]];
        case RefusalReason::NotRecognized:
            m_selectionOutcome.told = true;
            m_observer.OnMessage(TXT_NOT_RECOGNIZED);
            return 0;
        case RefusalReason::WrongStartAddress:
            // A file made for another chip or map is a file this pad cannot use.
            m_selectionOutcome.header = choice.header;
            m_selectionOutcome.headerRead = true;
            m_selectionOutcome.address = choice.flashBase;
            m_selectionOutcome.told = true;
            m_observer.OnMessage(TXT_NOT_RECOGNIZED);
            return 0;
        default:
            break;
    }

    // The section's header is the update's from here on, whatever follows.
    UpdateInfo& info = m_transfer.m_updateInfo;
    m_transfer.m_fwHeader = choice.header;
    info.m_nStartAddress = choice.header.startAddress;
    info.m_nImageSize = choice.header.imageSize;
    info.m_nBytesSent = 0;
    info.m_nSectionOffset = choice.offset;
    m_selectionOutcome.header = choice.header;
    m_selectionOutcome.headerRead = true;
    if (choice.refusal == RefusalReason::BelowMinimumVersion) {
        m_selectionOutcome.minimumVersion = choice.minimumVersion;
        return 0;  // nothing is shown
    }

    // The image is read now, with the header the confirmation shows, and sent from memory: the
    // image the user confirms is the image the pad gets, whatever happens to the file afterwards.
    if (!LoadSectionImage(m_transfer.m_strFirmwarePath, info.m_nSectionOffset, choice.header,
                          info.m_nImageSize, m_transfer.m_image)) {
        Trace("the image cannot be read from %s\n", m_transfer.m_strFirmwarePath.c_str());
        m_transfer.m_image.clear();
        m_selectionOutcome.refusal = RefusalReason::FileUnreadable;
        return 0;  // nothing is shown, as for a file that cannot be opened
    }

    UpdateConfirmation confirmation;
    confirmation.path = m_transfer.m_strFirmwarePath;
    confirmation.header = choice.header;
    confirmation.deviceVersion = m_nDevVersion.load();
    if (!m_observer.ConfirmUpdate(confirmation)) {
        Trace("MessageBox == IDCANCEL\n");
        m_selectionOutcome.kind = OutcomeKind::Declined;
        return 0;
    }

    // The chip may have changed while the user was deciding (the device was swapped and read
    // again); an image for a chip outside the group is not written to a group chip, nor an
    // image to another map than the one it was made for.
    const uint32_t chipNow = m_flash.ChipId();
    if (FlashCommandDevice() && IsGroupChip(chipNow) != 0 && IsGroupChip(choice.header.chipId) == 0) {
        m_selectionOutcome.refusal = RefusalReason::ChipMismatch;
        m_selectionOutcome.chipId = chipNow;
        m_selectionOutcome.told = true;
        m_observer.OnMessage(TXT_NOT_RECOGNIZED);
        return 0;
    }
    if (FlashCommandDevice() && m_flash.Map().flashBase != choice.header.startAddress) {
        m_selectionOutcome.refusal = RefusalReason::WrongStartAddress;
        m_selectionOutcome.chipId = chipNow;
        m_selectionOutcome.address = m_flash.Map().flashBase;
        m_selectionOutcome.told = true;
        m_observer.OnMessage(TXT_NOT_RECOGNIZED);
        return 0;
    }

    // Stopped while the user decided: nothing has been written, and nothing will be.
    if (m_hid.StopRequested()) {
        m_selectionOutcome = Interrupted();
        return 0;
    }

    m_hid.SetReadTimeout(kTransferReadTimeoutMs);
    info.m_desVersion = choice.header.VersionWord();
    m_bSelectionConfirmed = true;

    // A packet device is told about the image; it answers with its first data request.
    if (!FlashCommandDevice()) {
        m_packet.AnnounceFirmware();
    }
    return 1;
}

}  // namespace brivon
