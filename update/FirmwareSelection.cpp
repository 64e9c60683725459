// Choosing the firmware file: the one step of an update in which the user takes part. It asks
// for a file, picks the section that fits the device, refuses what must be refused, shows the
// file's version beside the device's and, once the user confirms, prepares the update (and the
// device's family tells the device of the image where it does so).
#include "common/Trace.h"
#include "update/UpdateEngine.h"

namespace brivon {
namespace {

// A refusal the user is shown the box of a file not recognized for.
void Tell(UpdateOutcome& outcome, IUpdateObserver& observer) {
    outcome.told = true;
    observer.OnMessage(TXT_NOT_RECOGNIZED);
}

}  // namespace

UpdateOutcome CUpdateEngine::EndedSelection(OutcomeKind kind, RefusalReason refusal) const {
    UpdateOutcome outcome;
    outcome.kind = kind;
    outcome.refusal = refusal;
    return outcome;
}

FirmwareSelection CUpdateEngine::SelectFirmwareFile() {
    FirmwareSelection selection;
    UpdateOutcome& ended = selection.ended;
    const std::optional<std::string> chosen = m_observer.ChooseFirmwareFile();
    if (!chosen) {
        ended = EndedSelection(OutcomeKind::Declined);
        return selection;
    }
    m_transfer.m_strFirmwarePath = *chosen;

    std::shared_ptr<const CParsedFirmware> file = ReadChosenFile();
    const DeviceFacts facts = Facts();
    SectionChoice choice;
    if (file) {
        choice = ChooseSection(*file, facts);
    } else {
        choice.refusal = RefusalReason::FileUnreadable;
    }
    ended = EndedSelection(OutcomeKind::Refused, choice.refusal);
    ended.chipId = facts.chipId;
    if (RefusedBeforeItsHeader(choice, ended)) {
        return selection;
    }

    // The section's header is the update's from here on, whatever follows.
    UpdateInfo& info = m_transfer.m_updateInfo;
    m_transfer.m_fwHeader = choice.header;
    info.m_nStartAddress = choice.header.startAddress;
    info.m_nImageSize = choice.header.imageSize;
    info.m_nBytesSent = 0;
    info.m_nSectionOffset = choice.offset;
    ended.header = choice.header;
    ended.headerRead = true;
    if (choice.refusal == RefusalReason::BelowMinimumVersion) {
        ended.minimumVersion = choice.minimumVersion;
        return selection;  // nothing is shown
    }

    // The image is read now, with the header the confirmation shows, and sent from memory: the
    // image the user confirms is the image the pad gets, whatever happens to the file afterwards.
    if (!file->LoadImage(static_cast<uint64_t>(info.m_nSectionOffset), choice.header, m_transfer.m_image)) {
        Trace("the image cannot be read from %s\n", m_transfer.m_strFirmwarePath.c_str());
        m_transfer.m_image.clear();
        ended.refusal = RefusalReason::FileUnreadable;
        return selection;  // nothing is shown, as for a file that cannot be opened
    }
    // Closed once its image is in memory (unless the front end keeps it): nothing of the update
    // holds the file while the user decides, or afterwards.
    file.reset();

    if (!Confirmed(choice.header, ended)) {
        return selection;
    }
    m_hid.SetReadTimeout(kTransferReadTimeoutMs);
    info.m_desVersion = choice.header.VersionWord();
    selection.confirmed = true;
    Current().OnSectionConfirmed();
    return selection;
}

std::shared_ptr<const CParsedFirmware> CUpdateEngine::ReadChosenFile() const {
    // The file is opened and walked once: its image comes from the same open file. One the front
    // end has read already is taken as it was read.
    if (m_firmwareFile && m_firmwareFile->Path() == m_transfer.m_strFirmwarePath) {
        return m_firmwareFile;
    }
    std::optional<CParsedFirmware> read = CParsedFirmware::Read(m_transfer.m_strFirmwarePath);
    return read ? std::make_shared<const CParsedFirmware>(std::move(*read)) : nullptr;
}

bool CUpdateEngine::RefusedBeforeItsHeader(const SectionChoice& choice, UpdateOutcome& ended) {
    switch (choice.refusal) {
        case RefusalReason::FileUnreadable:
        case RefusalReason::NoSectionForChip:
            return true;  // nothing is shown
        case RefusalReason::ImageTooLarge:
            ended.header = choice.header;  // its size says why
            ended.headerRead = true;
            Tell(ended, m_observer);
            return true;
        case RefusalReason::NotRecognized:
            Tell(ended, m_observer);
            return true;
        case RefusalReason::WrongStartAddress:
            // A file made for another chip or map is a file this pad cannot use.
            ended.header = choice.header;
            ended.headerRead = true;
            ended.address = choice.flashBase;
            Tell(ended, m_observer);
            return true;
        case RefusalReason::None:
        case RefusalReason::BelowMinimumVersion:
        case RefusalReason::ChipMismatch:
        case RefusalReason::NotInBootMode:
        case RefusalReason::NotAGamepad:
            break;
    }
    return false;
}

bool CUpdateEngine::Confirmed(const FirmwareSectionHeader& header, UpdateOutcome& ended) {
    UpdateConfirmation confirmation;
    confirmation.path = m_transfer.m_strFirmwarePath;
    confirmation.header = header;
    confirmation.deviceVersion = m_nDevVersion.load();
    if (!m_observer.ConfirmUpdate(confirmation)) {
        Trace("MessageBox == IDCANCEL\n");
        ended.kind = OutcomeKind::Declined;
        return false;
    }
    // The device may have changed while the user was deciding (it was swapped and read again).
    if (const std::optional<ConfirmedRefusal> refused = Current().CheckConfirmed(header)) {
        ended.refusal = refused->refusal;
        ended.chipId = refused->chipId;
        ended.address = refused->address;
        Tell(ended, m_observer);
        return false;
    }
    // Stopped while the user decided: nothing has been written, and nothing will be.
    if (m_stop.stop_requested()) {
        ended = Interrupted();
        return false;
    }
    return true;
}

}  // namespace brivon
