// CUpdateEngine: one gamepad's updater. It owns the report channel, both protocols and all
// state of an update; it finds the device, reads its version, chooses and checks the firmware
// section, runs the family's update on a worker thread, and reports to an observer. Front ends
// drive it: the dialog controller and the command-line tool. Engines share nothing, so one
// process may update several gamepads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/VersionWord.h"
#include "firmware/FirmwareChoice.h"
#include "flash/FlashBootloader.h"
#include "hid/Hid.h"
#include "packet/PacketBootloader.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"
#include "update/UpdateObserver.h"

namespace brivon {

class CUpdateEngine final : private IPacketEvents, private IFlashProgress {
  public:
    CUpdateEngine(IHidSystem& hid, IClock& clock, IUpdateObserver& observer);
    ~CUpdateEngine() override;
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    // ---- the device (the caller's thread) ----
    // Where the HID system's arrival and removal notices go; registered at the first detection.
    void SetNoticeSink(IDeviceChangeSink* sink) { m_hid.m_hNotifyWnd = sink; }
    // Limits the search to the interface at `path` (one of several pads present); empty = the
    // first supported one, as without it.
    void SetDevicePath(const std::string& path) { m_hid.SetPathFilter(path); }
    // Looks for a supported device. 1 = found.
    int DetectDevice();
    bool DeviceFound() const { return m_hid.m_bDeviceFound != 0; }
    // The device the last successful search found.
    const FoundDevice& Device() const { return m_hid.Device(); }
    bool FlashCommandDevice() const { return m_hid.Device().family == DeviceFamily::Flash; }
    // Opens the channel and reads the version with the device family's protocol; reports it. A
    // pad another updater is updating is left alone: nothing is read, DeviceBusy() says why.
    // true when the device was asked (its channel opened).
    bool QueryDeviceVersion();
    // Whether the device has answered as a gamepad since it was found or last asked its version:
    // a packet device by its version or a verification record (devices of other kinds carry the
    // packet pads' generic ids; one that has not answered gets nothing but the version query, its
    // update is refused as NotAGamepad). A flash-command device's ids are its own: always.
    bool AnsweredAsGamepad() const { return FlashCommandDevice() || m_packet.AnsweredAsPad(); }
    // The device's version word; 0x5A5A5A5A while it has not been read.
    uint32_t DeviceVersion() const { return m_nDevVersion.load(); }
    // Takes `word` as the device's version (a version read does; the dialog's start forgets it
    // with 0x5A5A5A5A).
    void SetDeviceVersion(uint32_t word) { m_nDevVersion = word; }
    // No update is in progress: the state an update starts from.
    void ResetUpdateState() { m_packet.ResetState(); }

    // ---- the update ----
    // Opens the channel for an update, holding the pad's lock (one updater per pad) until the
    // update ends. false: it cannot be opened, or another updater holds it (DeviceBusy()).
    bool OpenChannel();
    // The last OpenChannel found the pad held by another updater; `holder` says what is known of it.
    bool DeviceBusy() const { return m_bBusy; }
    const std::string& BusyHolder() const { return m_busyHolder; }
    // Whether a flash update reads its image back before the device runs it (the default; the
    // dialog always does).
    void SetVerify(bool verify) { m_bVerify = verify; }
    // Starts the update of the device's family on a worker. false: no thread could be started.
    bool StartUpdate();
    bool IsUpdateRunning() const { return m_bRunning.load(); }
    // Waits until the current worker (if any) has ended. Not to be called from the worker.
    void WaitForWorker();
    // Asks the running update to stop at the next boundary between two exchanges with the pad; it
    // then ends as failed at FailureStage::Interrupted. Safe to call from any thread, at any time
    // (no update running: nothing happens).
    void RequestStop() {
        if (m_bRunning.load()) m_hid.RequestStop();
    }
    // How the last update ended (nothing before the first one ends).
    std::optional<UpdateOutcome> LastOutcome() const;

    // Chooses the firmware file and its section, checks them and asks the user to confirm (and
    // for a packet device announces the image). 1 = confirmed; 0 = the update ends (the outcome
    // so far says why).
    int SelectFirmwareFile();

    // What the section choice knows of the device now (its family, and its chip as last read).
    DeviceFacts Facts() const;

    // ---- the parts, for tests and tools that drive a protocol directly ----
    CHid& Channel() { return m_hid; }
    CFlashBootloader& Flash() { return m_flash; }
    CPacketBootloader& Packet() { return m_packet; }
    FirmwareTransfer& Transfer() { return m_transfer; }

  private:
    void RunFlashUpdate();
    void RunPacketUpdate();
    void EndUpdate(const UpdateOutcome& outcome, std::optional<bool> deviceFound);
    // Holds the pad's lock (taking it when this engine does not hold it yet: `lockedHere`).
    // false: another updater holds it (DeviceBusy()).
    bool HoldsLock(bool& lockedHere);
    void UnlockDevice();
    void ReadVersion();
    // The outcome of an update that a stop request ended: the failure box is shown.
    UpdateOutcome Interrupted();
    // Tells the observer of a phase once, when the update first enters it.
    void EnterPhase(UpdatePhase phase);

    // IPacketEvents
    bool SelectFirmware(uint16_t firmwareFamily, uint8_t firmwareVariant) override;
    void OnVersionReport(uint32_t word) override;
    void OnNotInBootMode() override;
    void OnProgress(uint32_t done, uint32_t total) override;
    void OnImageSent() override;
    void OnUpgraded() override;
    void OnFailed(PacketFailure why) override;
    // IFlashProgress
    void OnFlashProgress(uint32_t done, uint32_t total) override;
    void OnFlashVerifyProgress(uint32_t done, uint32_t total) override;

    IClock& m_clock;
    IUpdateObserver& m_observer;
    CHid m_hid;
    FirmwareTransfer m_transfer;
    CFlashBootloader m_flash;
    CPacketBootloader m_packet;
    std::atomic<uint32_t> m_nDevVersion{kVersionNotRead};
    bool m_bVerify = true;

    // How the selection ended, when it ended the update; whether this update's file was confirmed.
    UpdateOutcome m_selectionOutcome;
    bool m_bSelectionConfirmed = false;
    std::optional<UpdateOutcome> m_lastOutcome;
    mutable std::mutex m_outcomeMutex;

    // The phase the current update is in; nothing before its first one.
    std::optional<UpdatePhase> m_phase;

    // The pad's lock: the path it is held for while an update has the channel open.
    std::mutex m_lockMutex;
    std::optional<std::string> m_lockedPath;
    bool m_bBusy = false;
    std::string m_busyHolder;

    std::thread m_worker;
    std::atomic<bool> m_bRunning{false};
};

}  // namespace brivon
