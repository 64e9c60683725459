#include "update/UpdateEngine.h"

#include <vector>

#include "common/Trace.h"

namespace brivon {

CUpdateEngine::CUpdateEngine(IHidSystem& hid, IClock& clock, IUpdateObserver& observer,
                             const CDeviceTable& devices)
    : m_clock(clock), m_observer(observer), m_hid(hid, devices), m_padLock(hid) {
    for (const IDeviceFamily* family : devices.Families()) {
        m_bootloaders.emplace_back(family, family->MakeBootloader(m_hid, m_clock, m_transfer, *this));
    }
}

CUpdateEngine::~CUpdateEngine() {
    WaitForWorker();
    m_padLock.Release();
}

IBootloader& CUpdateEngine::BootloaderOf(const IDeviceFamily& family) const {
    for (const auto& [kind, bootloader] : m_bootloaders) {
        if (kind == &family) return *bootloader;
    }
    return *m_bootloaders.front().second;  // a device is only ever found by a row of the table
}

IBootloader& CUpdateEngine::Current() const {
    const IDeviceFamily* family = m_hid.Device().family;
    return family != nullptr ? BootloaderOf(*family) : *m_bootloaders.front().second;
}

bool CUpdateEngine::OpenChannel() {
    if (HoldLock() == CPadLock::Hold::Busy) {
        return false;
    }
    if (!m_hid.Open()) {
        m_padLock.Release();
        return false;
    }
    return true;
}

UpdateOutcome CUpdateEngine::Interrupted() {
    Trace("update stopped on request between two exchanges\n");
    UpdateOutcome outcome = FailedAt(FailureStage::Interrupted);
    outcome.told = true;
    m_observer.OnMessage(TXT_UPDATE_FAILED);
    return outcome;
}

bool CUpdateEngine::DetectDevice() {
    const std::string before = m_hid.Device().path;
    const bool found = m_hid.DetectDevice();
    if (found && m_hid.Device().path != before) {
        // Another device: it has to answer for itself.
        for (const auto& entry : m_bootloaders) entry.second->ForgetAnswers();
    }
    m_observer.OnDeviceDetected(found ? &m_hid.Device() : nullptr);
    return found;
}

bool CUpdateEngine::QueryDeviceVersion() {
    m_nDevVersion = kVersionNotRead;
    // What it answers now tells what it is now.
    for (const auto& entry : m_bootloaders) entry.second->ForgetAnswers();
    // A pad another updater is updating is not talked to (its answers would go astray): the
    // version stays unread and the pad is busy. The lock is held for the read's length.
    const CPadLock::Hold hold = HoldLock();
    if (hold == CPadLock::Hold::Busy) {
        return false;
    }
    const CPadLock::Scope forTheRead(m_padLock, hold);
    const bool opened = m_hid.Open();
    if (opened) {
        Current().ReadVersion();
    }
    return opened;
}

CPadLock::Hold CUpdateEngine::HoldLock() {
    m_bBusy = false;
    m_busyHolder.clear();
    const std::string& path = m_hid.DevicePath();
    const CPadLock::Hold hold = m_padLock.HoldFor(path, m_busyHolder);
    if (hold == CPadLock::Hold::Busy) {
        Trace("%s is held by another updater: %s\n", path.c_str(), m_busyHolder.c_str());
        m_bBusy = true;
    }
    return hold;
}

void CUpdateEngine::ResetUpdateState() {
    for (const auto& entry : m_bootloaders) entry.second->ResetUpdateState();
}

bool CUpdateEngine::StartUpdate() {
    if (m_worker.joinable()) {
        m_worker.join();  // the previous worker has ended (or is returning)
    }
    m_bRunning = true;
    m_phase.reset();
    {
        // A stop asked of an earlier update is not this one's.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopSource = std::stop_source();
        m_stop = m_stopSource.get_token();
    }
    IBootloader& bootloader = Current();
    try {
        m_worker = std::thread([this, &bootloader, stop = m_stop] { RunUpdate(bootloader, stop); });
    } catch (...) {
        m_bRunning = false;
        m_padLock.Release();
        return false;
    }
    return true;
}

void CUpdateEngine::RequestStop() {
    if (m_bRunning.load()) {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopSource.request_stop();
    }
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

void CUpdateEngine::OnVersionRead(uint32_t word) {
    m_nDevVersion = word;
    m_observer.OnVersionRead(word);
}

// The update, on the worker: the family's flow, then the end every update has.
void CUpdateEngine::RunUpdate(IBootloader& bootloader, std::stop_token stop) {
    if (!bootloader.AnsweredAsGamepad()) {
        // Ids that other devices carry too: a device that never answered as a pad may be anything,
        // and is sent no update request.
        Trace("%s has not answered as a gamepad: no update request is sent to it\n",
              m_hid.DevicePath().c_str());
        const bool found = m_hid.DetectDevice();
        EndUpdate(EndedSelection(OutcomeKind::Refused, RefusalReason::NotAGamepad), found);
        return;
    }
    const UpdateEnd end = bootloader.RunUpdate(stop, m_bVerify);
    EndUpdate(end.outcome, end.deviceFound);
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
    m_padLock.Release();
    m_observer.OnUpdateEnded(outcome, deviceFound);
    m_bRunning = false;
}

}  // namespace brivon
