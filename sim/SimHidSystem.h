// The simulated HID system: HID interfaces with any vendor/product id and path,
// present or absent, openable or not, plugged and unplugged with notices, and a
// device model behind each that answers the reports written to it. It runs on a
// VirtualClock (tests: reads that time out advance the clock, nothing waits) or on
// the system clock (the command-line tool's and the dialog's demo mode).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ports/Clock.h"
#include "ports/HidSystem.h"

namespace brivon::sim {

class VirtualClock;

using Report = std::array<uint8_t, kHidReportSize>;

// An answer and how long after its request the device sends it, on top of the transport's
// latency.
struct TimedAnswer {
    Report report;
    uint64_t delayUs = 0;
};

// What stands behind a simulated interface: a gamepad bootloader or a scripted peer.
class ISimDeviceModel {
  public:
    virtual ~ISimDeviceModel() = default;
    // One output report (65 bytes, report id first) was written to the device. Append the
    // input reports it answers with (65 bytes each, report id first) to `answers`, in order.
    virtual void OnOutputReport(const Report& report, std::vector<Report>& answers) = 0;
    // The same for a device whose answers take time of their own (a flash erase is answered once
    // the erase is done). The simulated HID system asks this; by default every answer is sent at
    // once.
    virtual void OnOutputReportTimed(const Report& report, std::vector<TimedAnswer>& answers) {
        std::vector<Report> plain;
        OnOutputReport(report, plain);
        for (const Report& r : plain) answers.push_back({r, 0});
    }
};

// Transport-level misbehaviour that any simulated device can be told to show.
struct SimFaults {
    bool silent = false;       // never answers
    int64_t silentAfter = -1;  // answers this many requests (reports written), then none
    int64_t unplugAfter = -1;  // leaves after receiving this many reports
    uint64_t latencyUs = 0;    // each answer arrives this long after its request
};

struct TranscriptEntry {
    bool out;  // true: written by the tool; false: read by the tool
    Report report;
    uint64_t timeUs;
};

class SimHidSystem final : public IHidSystem {
  public:
    // `clock` is the clock the tool under test uses; when it is a VirtualClock, reads that time
    // out advance it instead of waiting.
    explicit SimHidSystem(IClock& clock);
    ~SimHidSystem() override;

    // Adds an interface (present unless told otherwise). The model may be null (never answers).
    void AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                   std::shared_ptr<ISimDeviceModel> model = nullptr, bool present = true);
    // Makes an absent interface present / a present one absent, with the arrival or removal
    // notice to the registered window.
    void Plug(const std::string& path);
    void Unplug(const std::string& path);
    // The interface appears (with its notice) `delayUs` from now on the system's clock.
    void PlugLater(const std::string& path, uint64_t delayUs);
    // An interface that cannot be opened (as without permission): Open fails with `reason`.
    void SetOpenable(const std::string& path, bool openable, const std::string& reason = "Permission denied");
    void SetFaults(const std::string& path, const SimFaults& faults);
    // Queues an input report the device sends on its own, `delayUs` from now.
    void Inject(const std::string& path, const Report& report, uint64_t delayUs = 0);
    // Sends a notice to the registered window without any change (e.g. DBT_DEVNODES_CHANGED).
    void Notify(uint32_t eventType);

    // Every report written to and read from the interface, in order.
    std::vector<TranscriptEntry> Transcript(const std::string& path) const;
    std::vector<Report> Written(const std::string& path) const;  // out reports only
    size_t ReportsWritten(const std::string& path) const;
    void ClearTranscript(const std::string& path);
    // Whether reports go into the transcripts (on from the start). A long demo or a memory
    // measurement turns it off: a 1 MiB update would otherwise keep some 5 MB of reports.
    void RecordTranscript(bool on);
    // Real clock only: the last `us` before an answer is due, the reading thread watches the
    // clock instead of sleeping, so the answer is read when it is due and not a wake-up later.
    // A gamepad's report wakes its reader by interrupt; a timed sleep here ends as late as the
    // machine's timers allow (tens to hundreds of microseconds in a busy virtual machine), which
    // would be charged to the tool. For the benchmark; 0 (the default) only sleeps.
    void SetArrivalSpinUs(uint64_t us);
    // CPU time the reading threads spent watching the clock that way: the simulation's, not the tool's.
    uint64_t ArrivalSpinCpuUs() const { return m_spinCpuUs.load(); }
    bool IsPresent(const std::string& path) const;
    int OpenHandles() const;  // handles open now, over all interfaces

    // IHidSystem
    std::vector<std::string> ListInterfaces() override;
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override;
    bool GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    bool WriteReport(HidHandle handle, const uint8_t* report) override;
    bool RegisterNotification(IDeviceChangeSink* sink) override;
    void UnregisterNotification() override;
    // The lock is modelled by a table of held paths: a second updater in the same process (two
    // engines on one system) finds the pad busy, as it would on the machine's HID system.
    bool LockDevice(const std::string& path, std::string* holder) override;
    void UnlockDevice(const std::string& path) override;
    bool IsLocked(const std::string& path) const;

    int RegistrationCount() const;  // how many times RegisterNotification was called

  private:
    struct Pending {
        uint64_t atUs;
        Report report;
    };
    struct Device {
        std::string path;
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        std::shared_ptr<ISimDeviceModel> model;
        bool present = true;
        bool openable = true;
        std::string openError;
        SimFaults faults;
        int64_t received = 0;  // reports written to it
        int64_t answeredRequests = 0;
        uint64_t generation = 0;  // bumped on every unplug: handles of an earlier plug-in are dead
        std::deque<Pending> input;
        std::vector<TranscriptEntry> transcript;
        // Wakes the readers of this interface only: a report for one pad does not wake the
        // readers of the others, as it would not on a real HID system (several pads at once).
        std::unique_ptr<std::condition_variable> inputArrived = std::make_unique<std::condition_variable>();
    };
    struct Handle {
        std::string path;
        uint64_t generation;
        HidAccess access;
    };

    Device* FindLocked(const std::string& path);
    const Device* FindLocked(const std::string& path) const;
    void SetPresenceLocked(Device& dev, bool present, std::vector<uint32_t>& notices);
    void DeliverNotices(const std::vector<uint32_t>& notices);
    void RunScheduledLocked(std::vector<uint32_t>& notices);

    IClock& m_clock;
    VirtualClock* m_virtual;  // non-null when m_clock is virtual
    mutable std::mutex m_mutex;
    std::vector<Device> m_devices;  // in the system's order
    std::map<HidHandle, Handle> m_handles;
    std::set<std::string> m_locked;  // paths an updater holds the lock of
    HidHandle m_nextHandle = 100;
    IDeviceChangeSink* m_notifyWindow = nullptr;
    int m_registrations = 0;
    std::vector<std::pair<uint64_t, std::string>> m_scheduledPlugs;
    std::thread m_timer;  // real-clock mode: carries out scheduled plug-ins
    std::condition_variable m_timerWake;
    bool m_stopping = false;
    bool m_recording = true;
    uint64_t m_arrivalSpinUs = 0;
    std::atomic<uint64_t> m_spinCpuUs{0};
};

}  // namespace brivon::sim
