#include "update/UpdateEngine.h"

#include <vector>

#include "common/Trace.h"

namespace brivon {
namespace {

UpdateOutcome Failure(FailureStage stage, uint32_t address = 0) {
    UpdateOutcome outcome;
    outcome.kind = OutcomeKind::Failed;
    outcome.stage = stage;
    outcome.address = address;
    return outcome;
}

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

FailureStage StageOf(PacketFailure failure) {
    switch (failure) {
        case PacketFailure::RequestNotSent:
            return FailureStage::Start;
        case PacketFailure::DeviceReported:
            return FailureStage::DeviceReported;
        case PacketFailure::NoAnswer:
            return FailureStage::NoAnswer;
        case PacketFailure::ImageFile:
            return FailureStage::ImageFile;
        case PacketFailure::None:
        case PacketFailure::NotInBootMode:
            break;
    }
    return FailureStage::None;
}

}  // namespace

CUpdateEngine::CUpdateEngine(IHidSystem& hid, IClock& clock, IUpdateObserver& observer)
    : m_clock(clock),
      m_observer(observer),
      m_hid(hid),
      m_flash(m_hid, clock),
      m_packet(m_hid, clock, m_transfer, *this) {}

CUpdateEngine::~CUpdateEngine() {
    WaitForWorker();
    UnlockDevice();
}

bool CUpdateEngine::OpenChannel() {
    bool lockedHere = false;
    if (!HoldsLock(lockedHere)) {
        return false;
    }
    if (m_hid.Open() == 0) {
        UnlockDevice();
        return false;
    }
    return true;
}

void CUpdateEngine::UnlockDevice() {
    std::lock_guard<std::mutex> lock(m_lockMutex);
    if (m_lockedPath) {
        m_hid.System().UnlockDevice(*m_lockedPath);
        m_lockedPath.reset();
    }
}

UpdateOutcome CUpdateEngine::Interrupted() {
    Trace("update stopped on request between two exchanges\n");
    UpdateOutcome outcome = Failure(FailureStage::Interrupted);
    outcome.told = true;
    m_observer.OnMessage(TXT_UPDATE_FAILED);
    return outcome;
}

int CUpdateEngine::DetectDevice() {
    const std::string before = m_hid.Device().path;
    const int found = m_hid.DetectDevice();
    if (found != 0 && m_hid.Device().path != before) {
        m_packet.ForgetAnswers();  // another device: it has to answer for itself
    }
    m_observer.OnDeviceDetected(found != 0 ? &m_hid.Device() : nullptr);
    return found;
}

bool CUpdateEngine::QueryDeviceVersion() {
    m_nDevVersion = kVersionNotRead;
    m_packet.ForgetAnswers();  // what it answers now tells what it is now
    if (!m_bRunning.load()) {
        m_hid.RequestStop(false);  // a stop that came as the last update ended is no longer wanted
    }
    // A pad another updater is updating is not talked to (its answers would go astray): the
    // version stays unread and the pad is busy. The lock is held for the read's length.
    bool lockedHere = false;
    if (!HoldsLock(lockedHere)) {
        return false;
    }
    const bool opened = m_hid.Open() != 0;
    if (opened) {
        ReadVersion();
    }
    if (lockedHere) {
        UnlockDevice();
    }
    return opened;
}

bool CUpdateEngine::HoldsLock(bool& lockedHere) {
    std::lock_guard<std::mutex> lock(m_lockMutex);
    m_bBusy = false;
    m_busyHolder.clear();
    const std::string& path = m_hid.m_DevicePath;
    if (m_lockedPath && *m_lockedPath == path) {
        return true;
    }
    if (m_lockedPath) {
        m_hid.System().UnlockDevice(*m_lockedPath);
        m_lockedPath.reset();
    }
    if (m_hid.System().LockDevice(path, &m_busyHolder) == 0) {
        Trace("%s is held by another updater: %s\n", path.c_str(), m_busyHolder.c_str());
        m_bBusy = true;
        return false;
    }
    m_lockedPath = path;
    lockedHere = true;
    return true;
}

void CUpdateEngine::ReadVersion() {
    if (FlashCommandDevice()) {
        const std::optional<uint32_t> word = m_flash.ReadFlashDeviceInfo();
        if (!word) {
            return;  // the version keeps its "not read" marker; nothing is shown
        }
        m_nDevVersion = *word;
        m_observer.OnVersionRead(*word);
    } else {
        m_packet.ReadPacketVersion();  // a version report comes back through OnVersionReport
    }
}

bool CUpdateEngine::StartUpdate() {
    if (m_worker.joinable()) {
        m_worker.join();  // the previous worker has ended (or is returning)
    }
    m_bRunning = true;
    m_phase.reset();
    m_hid.RequestStop(false);
    const bool flash = FlashCommandDevice();
    try {
        m_worker = std::thread([this, flash] {
            if (flash) {
                RunFlashUpdate();
            } else {
                RunPacketUpdate();
            }
        });
    } catch (...) {
        m_bRunning = false;
        UnlockDevice();
        return false;
    }
    return true;
}

void CUpdateEngine::WaitForWorker() {
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

std::optional<UpdateOutcome> CUpdateEngine::LastOutcome() const {
    std::lock_guard<std::mutex> lock(m_outcomeMutex);
    return m_lastOutcome;
}

void CUpdateEngine::EnterPhase(UpdatePhase phase) {
    if (m_phase && *m_phase >= phase) {
        return;
    }
    m_phase = phase;
    m_observer.OnPhase(phase);
}

void CUpdateEngine::EndUpdate(const UpdateOutcome& outcome, std::optional<bool> deviceFound) {
    // The image is not kept between updates: each one reads its own at its confirmation.
    m_transfer.m_image.clear();
    m_transfer.m_image.shrink_to_fit();
    {
        std::lock_guard<std::mutex> lock(m_outcomeMutex);
        m_lastOutcome = outcome;
    }
    // The pad is free for another updater, and the channel for version reads again.
    UnlockDevice();
    m_hid.RequestStop(false);
    m_observer.OnUpdateEnded(outcome, deviceFound);
    m_bRunning = false;
}

// The flash-command device's update, on the worker: choose and confirm a file, load its image,
// erase, write, stamp, run, tell the user.
void CUpdateEngine::RunFlashUpdate() {
    m_bSelectionConfirmed = false;
    UpdateOutcome outcome;
    const UpdateInfo& info = m_transfer.m_updateInfo;
    EnterPhase(UpdatePhase::ChoosingFile);
    if (SelectFirmwareFile() == 0) {
        outcome = m_selectionOutcome;
    } else if (info.m_nImageSize == 0 || m_transfer.m_image.size() != info.m_nImageSize) {
        // A section without an image leaves the device's firmware as it was.
        outcome = Failure(FailureStage::ImageFile);
    } else {
        // The erase is the update's first step; the progress tells when the writing and the
        // steps after it begin.
        EnterPhase(UpdatePhase::Erasing);
        const FlashUpdateResult result = m_flash.UpdateFirmware(m_transfer.m_image, info.m_nStartAddress,
                                                                info.m_desVersion, *this, m_bVerify);
        if (result.ok) {
            outcome.kind = OutcomeKind::Upgraded;
            outcome.told = true;
            if (result.check == FlashCheck::Verified) {
                outcome.verification = Verification::Verified;
                outcome.versionOnDevice = result.versionReadBack;
            } else if (result.check == FlashCheck::Unreadable) {
                outcome.verification = Verification::NotVerified;
            }
            m_observer.OnReadBackEnded(outcome.verification);
            m_observer.OnMessage(TXT_UPGRADED);
        } else if (m_hid.StopRequested()) {
            outcome = Interrupted();
        } else {
            outcome = Failure(StageOf(result.failedAt), result.address);
        }
    }
    if (m_bSelectionConfirmed) {
        outcome.header = m_transfer.m_fwHeader;
        outcome.headerRead = true;
        if (outcome.kind == OutcomeKind::Failed && !outcome.told) {
            // After the confirmation the pad may hold no firmware at all: the user is told, as a
            // packet update's failure is.
            outcome.told = true;
            m_observer.OnMessage(TXT_UPDATE_FAILED);
        }
    }
    const bool found = m_hid.DetectDevice() != 0;
    EndUpdate(outcome, found);
}

// The packet device's update, on the worker: the device asks for the image once it has said it
// is in boot mode, and paces the transfer.
void CUpdateEngine::RunPacketUpdate() {
    m_bSelectionConfirmed = false;
    if (!m_packet.AnsweredAsPad()) {
        // The packet pads' ids are generic: a device that never answered as a pad may be anything,
        // and is sent no update request.
        Trace("%s has not answered as a gamepad: no update request is sent to it\n",
              m_hid.m_DevicePath.c_str());
        UpdateOutcome outcome;
        outcome.kind = OutcomeKind::Refused;
        outcome.refusal = RefusalReason::NotAGamepad;
        const bool found = m_hid.DetectDevice() != 0;
        EndUpdate(outcome, found);
        return;
    }
    EnterPhase(UpdatePhase::Connecting);
    const PacketResult result = m_packet.PacketUpdate();
    const bool interrupted = result == PacketResult::Failed &&
                             m_packet.LastFailure() == PacketFailure::None && m_hid.StopRequested();
    if (interrupted) {
        m_packet.ResetState();  // later data requests find no transfer
    }
    if (result == PacketResult::Failed && m_packet.LastFailure() == PacketFailure::RequestNotSent) {
        // Nothing reached the device: the button stays as the click left it until a device
        // change finds the device again.
        EndUpdate(Failure(FailureStage::Start), std::nullopt);
        return;
    }
    const bool found = m_hid.DetectDevice() != 0;
    Trace("Exit Usb_UpdateThread\n");
    UpdateOutcome outcome;
    switch (result) {
        case PacketResult::Upgraded:
            outcome.kind = OutcomeKind::Upgraded;
            outcome.told = true;
            break;
        case PacketResult::NotSelected:
            outcome = m_selectionOutcome;
            break;
        case PacketResult::Failed:
            if (interrupted) {
                outcome = Interrupted();
            } else if (m_packet.LastFailure() == PacketFailure::NotInBootMode) {
                outcome.kind = OutcomeKind::Refused;
                outcome.refusal = RefusalReason::NotInBootMode;
            } else {
                outcome = Failure(StageOf(m_packet.LastFailure()));
            }
            outcome.told = true;
            break;
    }
    if (m_bSelectionConfirmed && result != PacketResult::NotSelected) {
        outcome.header = m_transfer.m_fwHeader;
        outcome.headerRead = true;
    }
    EndUpdate(outcome, found);
}

// ---- what the packet flow and the flash update report ----

bool CUpdateEngine::SelectFirmware(uint16_t /*firmwareFamily*/, uint8_t /*firmwareVariant*/) {
    EnterPhase(UpdatePhase::ChoosingFile);
    if (SelectFirmwareFile() == 0) {
        return false;
    }
    // The image is announced: the device prepares (erases) before it asks for the first piece.
    EnterPhase(UpdatePhase::Erasing);
    return true;
}

void CUpdateEngine::OnVersionReport(uint32_t word) {
    m_nDevVersion = word;
    if (word != kVersionNotRead) {
        m_observer.OnVersionRead(word);  // the tool's own "not read" marker is never shown
    }
}

void CUpdateEngine::OnNotInBootMode() {
    m_observer.OnMessage(TXT_BOOT_MODE);
}

void CUpdateEngine::OnProgress(uint32_t done, uint32_t total) {
    EnterPhase(UpdatePhase::Writing);
    m_observer.OnProgress(done, total);
}

void CUpdateEngine::OnFlashProgress(uint32_t done, uint32_t total) {
    m_transfer.m_updateInfo.m_nBytesSent = done;
    EnterPhase(UpdatePhase::Writing);  // the first report (0 bytes) comes once the erase is done
    m_observer.OnProgress(done, total);
    if (done >= total) {
        EnterPhase(UpdatePhase::Finishing);
    }
}

void CUpdateEngine::OnFlashVerifyProgress(uint32_t done, uint32_t total) {
    EnterPhase(UpdatePhase::Verifying);
    m_observer.OnVerifyProgress(done, total);
}

void CUpdateEngine::OnImageSent() {
    EnterPhase(UpdatePhase::Finishing);
    m_observer.OnImageSent();
}

void CUpdateEngine::OnUpgraded() {
    m_observer.OnMessage(TXT_UPGRADED);
}

void CUpdateEngine::OnFailed(PacketFailure /*why*/) {
    m_observer.OnMessage(TXT_UPDATE_FAILED);
}

}  // namespace brivon
