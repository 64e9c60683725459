// The flash-command family as the engine drives it: the version read, the section a chip takes,
// and the update's flow: the file is chosen and confirmed first, then the image is erased,
// written, stamped, read back and run.
#include "flash/FlashFamily.h"

#include "flash/FlashBootloader.h"
#include "flash/FlashProtocol.h"

namespace brivon {
namespace {

FailureStage StageOf(FlashStep step) {
    switch (step) {
        case FlashStep::Erase:
            return FailureStage::Erase;
        case FlashStep::Write:
            return FailureStage::Write;
        case FlashStep::Stamp:
            return FailureStage::Stamp;
        case FlashStep::Verify:
            return FailureStage::Verify;
        case FlashStep::ReadBack:
            return FailureStage::ReadBack;
    }
    return FailureStage::None;
}

}  // namespace

const IDeviceFamily& FlashFamily() {
    static const CDeviceFamilyOf<CFlashBootloader> family("flash", IsFlashRequest);
    return family;
}

DeviceFacts FlashDeviceFacts(uint32_t chipId, bool chipKnown) {
    DeviceFacts facts;
    facts.chipId = chipKnown ? chipId : 0;
    if (IsGroupChip(facts.chipId)) {
        facts.section = SectionRule::OwnOnly;
    } else if (chipKnown) {
        facts.section = SectionRule::OwnWhenThere;
    }
    facts.imageStart = MemoryMapOf(facts.chipId).flashBase;
    return facts;
}

void CFlashBootloader::ReadVersion() {
    if (const std::optional<uint32_t> word = ReadFlashDeviceInfo()) {
        m_session.OnVersionRead(*word);
    }
    // Else the version keeps its "not read" marker; nothing is shown.
}

DeviceFacts CFlashBootloader::Facts() const {
    DeviceFacts facts = FlashDeviceFacts(m_nChipId, m_bChipKnown);
    facts.imageStart = m_memMap.flashBase;
    return facts;
}

std::optional<ConfirmedRefusal> CFlashBootloader::CheckConfirmed(const FirmwareSectionHeader& header) const {
    if (IsGroupChip(m_nChipId) && !IsGroupChip(header.chipId)) {
        return ConfirmedRefusal{RefusalReason::ChipMismatch, m_nChipId, 0};
    }
    if (m_memMap.flashBase != header.startAddress) {
        return ConfirmedRefusal{RefusalReason::WrongStartAddress, m_nChipId, m_memMap.flashBase};
    }
    return std::nullopt;
}

void CFlashBootloader::OnFlashProgress(uint32_t done, uint32_t total) {
    m_transfer.m_updateInfo.m_nBytesSent = done;
    m_session.EnterPhase(UpdatePhase::Writing);  // the first report (0 bytes) comes once the erase is done
    m_session.OnProgress(done, total);
    if (done >= total) {
        m_session.EnterPhase(UpdatePhase::Finishing);
    }
}

void CFlashBootloader::OnFlashVerifyProgress(uint32_t done, uint32_t total) {
    m_session.EnterPhase(UpdatePhase::Verifying);
    m_session.OnVerifyProgress(done, total);
}

UpdateEnd CFlashBootloader::RunUpdate(std::stop_token stop, bool verify) {
    struct StopScope {
        std::stop_token& held;
        ~StopScope() { held = std::stop_token(); }
    } scope{m_stop};
    m_stop = stop;

    UpdateOutcome outcome;
    const UpdateInfo& info = m_transfer.m_updateInfo;
    m_session.EnterPhase(UpdatePhase::ChoosingFile);
    const FirmwareSelection selection = m_session.SelectFirmware();
    if (!selection.confirmed) {
        outcome = selection.ended;
    } else if (info.m_nImageSize == 0 || m_transfer.m_image.size() != info.m_nImageSize) {
        // A section without an image leaves the device's firmware as it was.
        outcome = FailedAt(FailureStage::ImageFile);
    } else {
        // The erase is the update's first step; the progress tells when the writing and the
        // steps after it begin.
        m_session.EnterPhase(UpdatePhase::Erasing);
        const FlashUpdateResult result =
            UpdateFirmware(m_transfer.m_image, info.m_nStartAddress, info.m_desVersion, *this, verify);
        if (result.ok) {
            outcome.kind = OutcomeKind::Upgraded;
            outcome.told = true;
            if (result.check == FlashCheck::Verified) {
                outcome.verification = Verification::Verified;
                outcome.versionOnDevice = result.versionReadBack;
            } else if (result.check == FlashCheck::Unreadable) {
                outcome.verification = Verification::NotVerified;
            }
            m_session.OnReadBackEnded(outcome.verification);
            m_session.OnMessage(TXT_UPGRADED);
        } else if (stop.stop_requested()) {
            outcome = m_session.Interrupted();
        } else {
            outcome = FailedAt(StageOf(result.failedAt), result.address);
        }
    }
    if (selection.confirmed) {
        outcome.header = m_transfer.m_fwHeader;
        outcome.headerRead = true;
        if (outcome.kind == OutcomeKind::Failed && !outcome.told) {
            // After the confirmation the pad may hold no firmware at all: the user is told, as a
            // packet update's failure is.
            outcome.told = true;
            m_session.OnMessage(TXT_UPDATE_FAILED);
        }
    }
    const bool found = m_session.FindDeviceAgain();
    return UpdateEnd{outcome, found};
}

}  // namespace brivon
