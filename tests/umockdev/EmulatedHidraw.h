// An emulated hidraw gamepad for tests of the real Linux HID path. umockdev's preload library
// (LD_PRELOAD=libumockdev-preload.so.0) shows an unmodified process, and every child process that
// inherits UMOCKDEV_DIR, a sysfs tree and device nodes of our making; hidapi's hidraw library and
// libudev read them as they would a machine's. Behind the node answers the simulated gamepad
// bootloader that the simulated HID system uses, so a run through hidapi and a run on the
// simulated HID system talk to the same device logic.
//
// The node is a pseudo-terminal of our own: its readiness wakes hidapi's poll, and the ioctl
// handler attached to the node answers the hidraw ioctls, takes the output reports and serves
// the input reports one whole report per read, as the kernel's hidraw driver does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimulatedGamepad.h"
#include "sim/VirtualClock.h"

// umockdev's types, declared as its header does; the header itself (with GLib's) stays out of the
// tests, where Qt's keywords would clash with it.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace brivon::umock {

// The report descriptor of the gamepad in boot mode: one vendor-defined application collection
// with a 64-byte input and a 64-byte output report, no report ids. With `usages` = 2 a second
// top-level collection follows (usage 2), so hidapi lists the interface once per usage.
std::vector<uint8_t> GamepadReportDescriptor(int usages = 1);

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process and from what it executes
// (the bounding set: root would get them back at exec), so that a program started by root meets a
// node's permissions as a user does. Async-signal-safe, for a forked child. false on failure.
bool DropAccessOverride();

// One umockdev testbed for this process; its children see it through the environment.
class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    UMockdevTestbed* Raw() const { return m_bed; }
    std::string RootDir() const { return m_root; }
    // True when this process runs under the preload library, so the testbed is what it sees.
    // umockdev settles the answer at its first call: ask once a testbed exists.
    bool InMockEnvironment() const;
    // What a child process needs to see this testbed: LD_PRELOAD and UMOCKDEV_DIR (and the
    // sanitizer settings of this process, if any), as NAME=value.
    std::vector<std::string> ChildEnvironment() const;
    // umockdev removes a device's folder but leaves its links in the bus, class and device-number
    // folders behind; a device added again under the same name needs them gone.
    void RemoveDanglingLinks() const;

  private:
    UMockdevTestbed* m_bed = nullptr;
    std::string m_root;
};

// A gamepad on the testbed. `description` uses the simulated gamepad's grammar (as
// brivon-update-cli --simulate): the family and its settings give the bootloader model (with the
// time its own answers take, `erase-ms`), and of the transport settings `latency-us=N` (each answer
// arrives N µs after its request, on the real clock), `unplug-after=N` (the pad leaves once it took
// N output reports) and `denied` (the node exists but cannot be opened: mode 0000) are honoured. `number`
// makes the node /dev/hidrawNUMBER: an unusual number, as a node missing from the testbed falls through to
// the machine's /dev.
class EmulatedPad {
  public:
    EmulatedPad(Testbed& bed, const std::string& description, int number, int usages = 1);
    ~EmulatedPad();
    EmulatedPad(const EmulatedPad&) = delete;
    EmulatedPad& operator=(const EmulatedPad&) = delete;

    // Puts the pad on the bus: node and ioctl handler first, then its four sysfs devices (USB
    // device, USB interface, HID device, hidraw node) with their "add" uevents.
    void Plug();
    // Takes it off: "remove" uevents child first, the devices removed, then the pad gone from
    // behind the node: a handle still open is woken, and its reads and writes fail at once.
    void Unplug();

    // True once the pad has left: gone after the report `unplug-after` counts, or unplugged.
    bool HasLeft() const;
    // How many output reports it has taken since it was made.
    int64_t ReportsTaken() const;

    const std::string& Path() const { return m_devNode; }  // "/dev/hidraw90"
    uint16_t ProductId() const;
    // The bootloader behind the node (the one of its family is set).
    const sim::SimulatedGamepad& Model() const { return m_pad; }

  private:
    friend struct PadHandlers;  // umockdev's worker thread calls in through them

    std::string SysfsDescription(unsigned devMajor, unsigned devMinor) const;
    void OfferFrontLocked();
    // Answers that take time wait here until they are due; a thread of the pad's own sends them.
    void QueueAnswersLocked(const std::vector<sim::TimedAnswer>& answers);
    void SendDueAnswers();
    void LeaveLocked();
    void WakeLocked();
    void ReleaseNode();
    void EndTerminalHolder();

    Testbed& m_bed;
    sim::VirtualClock m_clock;  // the model's own system is never run; it only needs a clock
    sim::SimulatedGamepad m_pad;
    std::shared_ptr<sim::ISimDeviceModel> m_model;  // the one of m_pad's family
    sim::GamepadSettings m_settings;
    const int m_number;
    const std::vector<uint8_t> m_descriptor;
    const std::string m_devNode;
    std::string m_usbPath;  // sysfs paths, parent first
    std::string m_interfacePath;
    std::string m_hidPath;
    std::string m_hidrawPath;
    bool m_plugged = false;
    int m_plugs = 0;  // how often it was plugged: the HID device's instance number
    UMockdevIoctlBase* m_handler = nullptr;
    pid_t m_terminalHolder = -1;  // the process whose session holds the node's terminal

    // Shared with umockdev's worker thread, which runs the handlers.
    mutable std::mutex m_mutex;
    int m_master = -1;    // the pad's end of the pseudo-terminal
    bool m_gone = false;  // the pad has left: reads and writes fail
    int m_slave = -1;     // kept open to drop a report already offered
    std::deque<sim::Report> m_input;
    std::multimap<std::chrono::steady_clock::time_point, sim::Report> m_due;  // not sent yet
    std::condition_variable m_dueChanged;
    bool m_ending = false;  // the pad is going: the sending thread ends
    std::thread m_sender;   // started with the first answer that takes time
    int64_t m_taken = 0;    // output reports taken, for `unplug-after`
    int m_clients = 0;
};

}  // namespace brivon::umock
