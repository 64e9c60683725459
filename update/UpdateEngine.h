// CUpdateEngine: one gamepad's updater. It owns the report channel, a bootloader for each family
// of its device table and all state of an update; it finds the device, reads its version, chooses
// and checks the firmware section, runs the update of the device's family on a worker thread, and
// reports to an observer. Front ends drive it: the dialog controller and the command-line tool.
// Engines share nothing, so one process may update several gamepads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/VersionWord.h"
#include "devices/SupportedDevices.h"
#include "family/DeviceFamily.h"
#include "firmware/FirmwareChoice.h"
#include "firmware/ParsedFirmware.h"
#include "hid/Hid.h"
#include "hid/PadLock.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"
#include "update/UpdateObserver.h"

namespace brivon {

class CUpdateEngine final : private IUpdateSession {
  public:
    // Finds its device by the rows of `devices` (the product's table unless a test gives its own),
    // which outlives the engine.
    CUpdateEngine(IHidSystem& hid, IClock& clock, IUpdateObserver& observer,
                  const CDeviceTable& devices = SupportedDevices());
    ~CUpdateEngine() override;
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    // ---- the device (the caller's thread) ----
    // Where the HID system's arrival and removal notices go; registered at the first detection.
    void SetNoticeSink(IDeviceChangeSink* sink) { m_hid.SetNoticeSink(sink); }
    // Limits the search to the interface at `path` (one of several pads present); empty = the
    // first supported one, as without it.
    void SetDevicePath(const std::string& path) { m_hid.SetPathFilter(path); }
    // Looks for a supported device: whether one is there.
    bool DetectDevice();
    bool DeviceFound() const { return m_hid.DeviceFound(); }
    // The device the last successful search found.
    const FoundDevice& Device() const { return m_hid.Device(); }
    // Every supported gamepad the HID system lists now, those that cannot be opened included.
    std::vector<FoundDevice> ListDevices() { return m_hid.Devices().Scan(m_hid.System()); }
    // Opens the channel and reads the version with the device family's protocol; reports it. A
    // pad another updater is updating is left alone: nothing is read, DeviceBusy() says why.
    // true when the device was asked (its channel opened).
    bool QueryDeviceVersion();
    // Whether the device has answered as a gamepad since it was found or last asked its version
    // (IBootloader::AnsweredAsGamepad); one that has not gets nothing but the version query, its
    // update is refused as NotAGamepad.
    bool AnsweredAsGamepad() const { return Current().AnsweredAsGamepad(); }
    // The device's version word; 0x5A5A5A5A while it has not been read.
    uint32_t DeviceVersion() const { return m_nDevVersion.load(); }
    // Takes `word` as the device's version (a version read does; the dialog's start forgets it
    // with 0x5A5A5A5A).
    void SetDeviceVersion(uint32_t word) { m_nDevVersion = word; }
    // No update is in progress: the state an update starts from.
    void ResetUpdateState();
    // Forgets the firmware file of an earlier update (the dialog's start).
    void ForgetFirmwareFile() { m_transfer = FirmwareTransfer{}; }
    // A firmware file the front end has read already (the command-line tool reads its argument
    // before it touches a pad): a choice of its path takes it as it was read, its sections and
    // its open file, instead of reading it again.
    void UseFirmwareFile(std::shared_ptr<const CParsedFirmware> file) { m_firmwareFile = std::move(file); }

    // ---- the update ----
    // Opens the channel for an update, holding the pad's lock (one updater per pad) until the
    // update ends. false: it cannot be opened, or another updater holds it (DeviceBusy()).
    bool OpenChannel();
    // The last OpenChannel found the pad held by another updater; `holder` says what is known of it.
    bool DeviceBusy() const { return m_bBusy; }
    const std::string& BusyHolder() const { return m_busyHolder; }
    // Whether an update reads its image back before the device runs it, where its family can (the
    // default; the dialog always does).
    void SetVerify(bool verify) { m_bVerify = verify; }
    // Starts the update of the device's family on a worker. false: no thread could be started.
    bool StartUpdate();
    bool IsUpdateRunning() const { return m_bRunning.load(); }
    // Waits until the current worker (if any) has ended. Not to be called from the worker.
    void WaitForWorker();
    // Asks the running update to stop at the next boundary between two exchanges with the pad; it
    // then ends as failed at FailureStage::Interrupted. Safe to call from any thread, at any time
    // (no update running: nothing happens).
    void RequestStop();
    // How the last update ended (nothing before the first one ends).
    std::optional<UpdateOutcome> LastOutcome() const;

    // Chooses the firmware file and its section, checks them and asks the user to confirm. When
    // confirmed, the transfer record holds the section and its image; else the update ends as
    // the result says.
    FirmwareSelection SelectFirmwareFile();

    // What the section choice knows of the device now, from its family's bootloader.
    DeviceFacts Facts() const { return Current().Facts(); }

  private:
    // Tests drive the protocols of an engine directly (tests/support/EngineParts.h).
    friend struct EngineParts;

    // The bootloader of the device's family (before any device was found, of the table's first).
    IBootloader& Current() const;
    IBootloader& BootloaderOf(const IDeviceFamily& family) const;
    void RunUpdate(IBootloader& bootloader, std::stop_token stop);
    void EndUpdate(const UpdateOutcome& outcome, std::optional<bool> deviceFound);
    // Holds the pad's lock for the device found last (taken now, or held already by this engine);
    // Busy when another updater holds it (DeviceBusy()).
    CPadLock::Hold HoldLock();
    // The outcome of a selection that ended the update without a box.
    UpdateOutcome EndedSelection(OutcomeKind kind, RefusalReason refusal = RefusalReason::None) const;
    // The steps of SelectFirmwareFile: the chosen file as it is read once (nothing: it cannot be
    // read); whether the choice refused the file before its section's header was taken (the box
    // shown where the refusal has one); whether the user confirmed `header` and the device, as it
    // is then, takes it. `ended` is how the update ends when they end it.
    std::shared_ptr<const CParsedFirmware> ReadChosenFile() const;
    bool RefusedBeforeItsHeader(const SectionChoice& choice, UpdateOutcome& ended);
    bool Confirmed(const FirmwareSectionHeader& header, UpdateOutcome& ended);

    // IUpdateSession
    void OnVersionRead(uint32_t word) override;
    void OnVersionUnknown() override { m_nDevVersion = kVersionNotRead; }
    void EnterPhase(UpdatePhase phase) override;
    FirmwareSelection SelectFirmware() override { return SelectFirmwareFile(); }
    void OnProgress(uint32_t done, uint32_t total) override { m_observer.OnProgress(done, total); }
    void OnVerifyProgress(uint32_t done, uint32_t total) override {
        m_observer.OnVerifyProgress(done, total);
    }
    void OnImageSent() override { m_observer.OnImageSent(); }
    void OnReadBackEnded(Verification verification) override { m_observer.OnReadBackEnded(verification); }
    void OnMessage(TextOffset message) override { m_observer.OnMessage(message); }
    UpdateOutcome Interrupted() override;
    bool FindDeviceAgain() override { return m_hid.DetectDevice(); }

    IClock& m_clock;
    IUpdateObserver& m_observer;
    CHid m_hid;
    FirmwareTransfer m_transfer;
    std::shared_ptr<const CParsedFirmware> m_firmwareFile;
    // One bootloader per family of the table, for the engine's life.
    std::vector<std::pair<const IDeviceFamily*, std::unique_ptr<IBootloader>>> m_bootloaders;
    std::atomic<uint32_t> m_nDevVersion{kVersionNotRead};
    bool m_bVerify = true;

    std::optional<UpdateOutcome> m_lastOutcome;
    mutable std::mutex m_outcomeMutex;

    // The phase the current update is in; nothing before its first one.
    std::optional<UpdatePhase> m_phase;

    // One updater per pad: held while an update has the channel open.
    CPadLock m_padLock;
    bool m_bBusy = false;
    std::string m_busyHolder;

    // The running update's stop request: a source of its own for each update.
    std::mutex m_stopMutex;
    std::stop_source m_stopSource;
    std::stop_token m_stop;

    std::thread m_worker;
    std::atomic<bool> m_bRunning{false};
};

}  // namespace brivon
