#include "tests/umockdev/EmulatedHidraw.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace brivon::umock {
namespace {

constexpr size_t kPayloadSize = kHidReportSize - 1;  // a hidraw read carries no report id here
constexpr uint8_t kHidrawIoctlType = 'H';
constexpr uint32_t kBusUsb = 3;
// Character major of a node that cannot be opened (no pseudo-terminal stands behind it).
constexpr unsigned kDeniedMajor = 241;
// What the pad calls itself on the bus (USB product string, HID name, hidraw name).
constexpr const char* kProductName = "Brivon GamePad";

// The pad's place on the bus as the kernel names it: controller, port, interface.
std::string PhysicalPath(int number) {
    return "usb-0000:00:14.0-" + std::to_string(number) + "/input0";
}

std::string HexString(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char digits[3];
    for (const uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        hex += digits;
    }
    return hex;
}

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("emulated hidraw pad: " + what);
}

void CheckGError(gboolean ok, GError* error, const std::string& what) {
    std::string message = what;
    if (error != nullptr) {
        message += ": " + std::string(error->message);
        g_error_free(error);
    }
    Check(ok != FALSE, message);
}

// Fills the caller's buffer of an ioctl that reads `length` bytes and completes it with `result`.
void AnswerIoctl(UMockdevIoctlClient* client, size_t length, const void* bytes, size_t count, glong result) {
    GError* error = nullptr;
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, &error);
    if (data == nullptr) {
        if (error != nullptr) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::memcpy(data->data, bytes, std::min(count, length));
    umockdev_ioctl_client_complete(client, result, 0);
    g_object_unref(data);
}

// A string ioctl (name, physical path, serial): as much as fits, with its terminating zero.
void AnswerString(UMockdevIoctlClient* client, size_t length, const std::string& text) {
    const size_t count = std::min(text.size() + 1, length);
    AnswerIoctl(client, length, text.c_str(), count, static_cast<glong>(count));
}

// Starts a process of its own whose session holds the pseudo-terminal behind the node as its
// controlling terminal, so that no reader can make it theirs. A session leader that opens a
// terminal without O_NOCTTY gets it as its controlling terminal (wine's driver host is such a
// leader, and opens the node so), and the hang-up when the node is let go of (the pad plugged
// again, or destroyed) would then end that reader with SIGHUP. The process ends at that hang-up,
// or with this one. Forked from a process with threads (umockdev's) and under the preload
// library: only raw system calls in it.
pid_t HoldAsTerminal(int slave) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    ::syscall(SYS_dup2, slave, 0);
    // Not another pad's end, nor this pad's: the terminal hangs up when this process lets go of them.
    ::syscall(SYS_close_range, 3, ~0U, 0);
    ::syscall(SYS_setsid);
    ::syscall(SYS_ioctl, 0, TIOCSCTTY, 0);
    for (;;) ::syscall(SYS_pause);
}

}  // namespace

std::vector<uint8_t> GamepadReportDescriptor(int usages) {
    std::vector<uint8_t> descriptor;
    for (int usage = 1; usage <= usages; ++usage) {
        const uint8_t u = static_cast<uint8_t>(usage);
        const std::vector<uint8_t> collection = {
            0x06, 0x00, 0xFF,  // usage page: vendor defined 0xFF00
            0x09, u,           // usage
            0xA1, 0x01,        // collection: application
            0x15, 0x00,        //   logical minimum 0
            0x26, 0xFF, 0x00,  //   logical maximum 255
            0x75, 0x08,        //   report size 8 bits
            0x95, 0x40,        //   report count 64
            0x09, u,           //   usage
            0x81, 0x02,        //   input: data, variable, absolute
            0x95, 0x40,        //   report count 64
            0x09, u,           //   usage
            0x91, 0x02,        //   output: data, variable, absolute
            0xC0,              // end collection
        };
        descriptor.insert(descriptor.end(), collection.begin(), collection.end());
    }
    return descriptor;
}

// The handlers umockdev's worker thread runs for the node's ioctls, reads and writes, and as
// handles open and close. None of them waits.
struct PadHandlers {
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnRead(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnWrite(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnClientConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
};

bool DropAccessOverride() {
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t mask = CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH);
    data[0].effective &= ~mask;
    data[0].permitted &= ~mask;
    data[0].inheritable &= ~mask;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// ---- Testbed ----

Testbed::Testbed() {
    m_bed = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(m_bed);
    m_root = root;
    g_free(root);
}

Testbed::~Testbed() {
    g_object_unref(m_bed);  // removes the testbed's folder
}

bool Testbed::InMockEnvironment() const {
    return umockdev_in_mock_environment() != FALSE;
}

void Testbed::RemoveDanglingLinks() const {
    std::error_code error;
    for (const char* folder : {"/sys/bus", "/sys/class", "/sys/dev"}) {
        std::filesystem::recursive_directory_iterator walk(m_root + folder, error);
        for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
            const std::filesystem::directory_entry& entry = *walk;
            if (entry.is_symlink(error) && !std::filesystem::exists(entry.path(), error)) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    }
}

std::vector<std::string> Testbed::ChildEnvironment() const {
    std::vector<std::string> env;
    for (const char* name : {"LD_PRELOAD", "UMOCKDEV_DIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// ---- EmulatedPad ----

EmulatedPad::EmulatedPad(Testbed& bed, const std::string& description, int number, int usages)
    : m_bed(bed),
      m_number(number),
      m_descriptor(GamepadReportDescriptor(usages)),
      m_devNode("/dev/hidraw" + std::to_string(number)) {
    std::string error;
    Check(sim::ParseGamepadDescription(description, m_settings, error), description + ": " + error);
    m_pad = sim::BuildSimulatedGamepad(m_settings, m_clock);
    if (m_pad.flash != nullptr) {
        m_model = m_pad.flash;
    } else {
        m_model = m_pad.packet;
    }
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
    m_usbPath = usb;
    m_interfacePath = usb + "/1-" + std::to_string(number) + ":1.0";
}

EmulatedPad::~EmulatedPad() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_dueChanged.notify_all();
    if (m_sender.joinable()) m_sender.join();
    if (m_plugged) Unplug();
    ReleaseNode();
}

bool EmulatedPad::HasLeft() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
}

int64_t EmulatedPad::ReportsTaken() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken;
}

uint16_t EmulatedPad::ProductId() const {
    return sim::SimulatedIds(*m_settings.family).second;
}

std::string EmulatedPad::SysfsDescription(unsigned devMajor, unsigned devMinor) const {
    const auto strip = [](const std::string& path) { return path.substr(4); };  // without "/sys"
    const std::string serial = "BV" + std::to_string(m_number);
    const std::string name = kProductName;
    std::string text;
    text += "P: " + strip(m_usbPath) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    text += Format("A: idVendor=%04x\nA: idProduct=%04x\n", sim::kSimVendorId, ProductId());
    text +=
        "A: manufacturer=Brivon\nA: product=" + name + "\nA: serial=" + serial + "\nA: bcdDevice=0100\n\n";
    text += "P: " + strip(m_interfacePath) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
    text += "A: bInterfaceNumber=00\n\n";
    // hidapi passes over a HID device whose uevent lacks any of its id, name and serial.
    text += "P: " + strip(m_hidPath) + "\nE: SUBSYSTEM=hid\n";
    text += Format("E: HID_ID=0003:%08X:%08X\n", sim::kSimVendorId, ProductId());
    text += "E: HID_NAME=" + name + "\nE: HID_UNIQ=" + serial + "\n";
    // The physical path, as the kernel gives a USB interface's HID device (the same the node's
    // ioctl answers): wine puts the interface number it ends in into the Windows device path.
    text += "E: HID_PHYS=" + PhysicalPath(m_number) + "\n";
    text += "H: report_descriptor=" + HexString(m_descriptor) + "\n\n";
    text += "P: " + strip(m_hidrawPath) + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + m_devNode + "\n";
    text += Format("E: MAJOR=%u\nE: MINOR=%u\nA: dev=%u:", devMajor, devMinor, devMajor);
    text += std::to_string(devMinor) + "\nL: device=../../../" + m_hidPath.substr(m_hidPath.rfind('/') + 1) +
            "\n";
    return text;
}

void EmulatedPad::Plug() {
    Check(!m_plugged, m_devNode + " is plugged already");
    // The kernel numbers each HID device it makes anew, so a pad plugged again is a device of its
    // own to whoever still winds up the last one (wine's bus driver takes the same path for the
    // same device, and passes it over).
    const unsigned instance = static_cast<unsigned>(m_number) + 0x100u * static_cast<unsigned>(m_plugs++);
    m_hidPath =
        m_interfacePath + Format("/0003:%04X:%04X.%04X", sim::kSimVendorId, ProductId(), instance & 0xFFFFu);
    m_hidrawPath = m_hidPath + "/hidraw/hidraw" + std::to_string(m_number);
    ReleaseNode();  // the last plug's, kept for a handle that was still open
    const std::string devDir = m_bed.RootDir() + "/dev";
    const std::string nodeFile = devDir + m_devNode.substr(4);
    Check(g_mkdir_with_parents(devDir.c_str(), 0755) == 0, "cannot make " + devDir);
    unsigned devMajor = kDeniedMajor;
    unsigned devMinor = static_cast<unsigned>(m_number);
    if (m_settings.denied) {
        // A node nobody may open, as one without the udev rule is to a user.
        const int fd = ::open(nodeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0);
        Check(fd >= 0, "cannot make " + nodeFile);
        ::close(fd);
        Check(::chmod(nodeFile.c_str(), 0) == 0, "cannot close " + nodeFile + " to everybody");
    } else {
        int master = -1;
        int slave = -1;
        char slaveName[64] = {};
        Check(::openpty(&master, &slave, slaveName, nullptr, nullptr) == 0, "no pseudo-terminal");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // Raw bytes, and the node counts as readable only once a whole report is in it.
        termios mode{};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode);
        mode.c_cc[VMIN] = kPayloadSize;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(slave, TCSANOW, &mode);
        // hidapi finds the sysfs device of an open handle from the node's device number.
        struct stat info {};
        ::fstat(slave, &info);
        devMajor = major(info.st_rdev);
        devMinor = minor(info.st_rdev);
        ::unlink(nodeFile.c_str());
        Check(::symlink(slaveName, nodeFile.c_str()) == 0, "cannot point " + nodeFile + " at " + slaveName);
        m_terminalHolder = HoldAsTerminal(slave);
        Check(m_terminalHolder > 0, "cannot start the process that holds " + std::string(slaveName));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_master = master;
            m_slave = slave;
            m_gone = false;
            m_input.clear();
            m_clients = 0;
        }
        m_handler = umockdev_ioctl_base_new();
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&PadHandlers::OnIoctl), this);
        g_signal_connect(m_handler, "handle-read", G_CALLBACK(&PadHandlers::OnRead), this);
        g_signal_connect(m_handler, "handle-write", G_CALLBACK(&PadHandlers::OnWrite), this);
        g_signal_connect(m_handler, "client-connected", G_CALLBACK(&PadHandlers::OnClientConnected), this);
        g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&PadHandlers::OnClientVanished), this);
        GError* error = nullptr;
        const gboolean attached =
            umockdev_testbed_attach_ioctl(m_bed.Raw(), m_devNode.c_str(), m_handler, &error);
        CheckGError(attached, error, "cannot attach the ioctl handler to " + m_devNode);
    }
    GError* error = nullptr;
    const gboolean added =
        umockdev_testbed_add_from_string(m_bed.Raw(), SysfsDescription(devMajor, devMinor).c_str(), &error);
    CheckGError(added, error, "cannot add " + m_devNode + " to the testbed");
    m_plugged = true;
}

void EmulatedPad::Unplug() {
    if (!m_plugged) return;
    m_plugged = false;
    for (const std::string* path : {&m_hidrawPath, &m_hidPath, &m_interfacePath, &m_usbPath}) {
        umockdev_testbed_uevent(m_bed.Raw(), path->c_str(), "remove");
    }
    umockdev_testbed_remove_device(m_bed.Raw(), m_usbPath.c_str());
    m_bed.RemoveDanglingLinks();
    if (m_handler != nullptr) {
        bool inUse = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            LeaveLocked();
            inUse = m_clients > 0;
        }
        // A handle still open on the node keeps being answered (its reads and writes fail) until
        // it is closed: a handler taken away under it would leave its next read waiting for ever,
        // and with it a reader that closes the node only once it has handled the removal (wine's
        // bus driver). The node goes then at the next plug, or with the pad.
        if (!inUse) ReleaseNode();
    }
    ::unlink((m_bed.RootDir() + "/dev" + m_devNode.substr(4)).c_str());
    // umockdev's own note of the node's device number, which it leaves behind as well.
    ::unlink((m_bed.RootDir() + "/dev/.node" + m_devNode.substr(4)).c_str());
}

void EmulatedPad::EndTerminalHolder() {
    if (m_terminalHolder <= 0) return;
    ::kill(m_terminalHolder, SIGKILL);  // the hang-up has ended it already, unless SIGHUP is ignored
    int status = 0;
    ::waitpid(m_terminalHolder, &status, 0);
    m_terminalHolder = -1;
}

void EmulatedPad::ReleaseNode() {
    if (m_handler != nullptr) {
        umockdev_testbed_detach_ioctl(m_bed.Raw(), m_devNode.c_str(), nullptr);
        g_object_unref(m_handler);
        m_handler = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
        m_master = -1;
        m_slave = -1;
    }
    EndTerminalHolder();
}

// The pad has gone (unplugged, or it left after a report it took): what it had queued is dropped,
// and a handle still open is woken and its reads and writes fail from now on, as the kernel's
// hidraw driver fails them (EIO, ENODEV). The terminal behind the node is not hung up, which
// would keep it readable without pause: a reader that polls a node it has not let go of yet
// (wine's bus driver, until it has handled the removal) would spin on it and hold the removal
// itself off. The node is made readable once now, and again at each write that fails, so that a
// reader that goes on asking the pad (a read, a request, a read) meets each failure at once.
void EmulatedPad::LeaveLocked() {
    if (m_gone) return;
    m_gone = true;
    m_input.clear();
    m_due.clear();
    if (m_slave >= 0) ::tcflush(m_slave, TCIFLUSH);
    WakeLocked();
    ::unlink((m_bed.RootDir() + "/dev" + m_devNode.substr(4)).c_str());
}

// Makes the node readable, unless it is already.
void EmulatedPad::WakeLocked() {
    int queued = 0;
    if (m_master < 0 || m_slave < 0 || ::ioctl(m_slave, FIONREAD, &queued) != 0 || queued > 0) return;
    const uint8_t wake[kPayloadSize] = {};
    const ssize_t n = ::write(m_master, wake, sizeof wake);
    (void)n;  // the pseudo-terminal holds far more than one report
}

void EmulatedPad::QueueAnswersLocked(const std::vector<sim::TimedAnswer>& answers) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t latencyUs = m_settings.faults.latencyUs;
    for (const sim::TimedAnswer& answer : answers) {
        const uint64_t delayUs = latencyUs + answer.delayUs;
        if (delayUs == 0 && m_due.empty()) {
            // At once, as a pad whose answers take no time of their own.
            const bool wasEmpty = m_input.empty();
            m_input.push_back(answer.report);
            if (wasEmpty) OfferFrontLocked();
            continue;
        }
        // After those due at the same time or earlier: the order the pad sent them in.
        m_due.emplace(now + std::chrono::microseconds(delayUs), answer.report);
    }
    if (m_due.empty()) return;
    if (!m_sender.joinable()) m_sender = std::thread([this] { SendDueAnswers(); });
    m_dueChanged.notify_all();
}

// Sends each answer when it is due, as the pad's USB interface would: into the node's queue, where
// a reader that is not there drops it (hidraw keeps input for open handles only).
void EmulatedPad::SendDueAnswers() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        if (m_due.empty()) {
            m_dueChanged.wait(lock);
            continue;
        }
        const auto due = m_due.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_dueChanged.wait_until(lock, due);
            continue;
        }
        const sim::Report report = m_due.begin()->second;
        m_due.erase(m_due.begin());
        if (m_gone || m_clients == 0) continue;
        const bool wasEmpty = m_input.empty();
        m_input.push_back(report);
        if (wasEmpty) OfferFrontLocked();
    }
}

// The first report waiting is put in the pseudo-terminal, which makes the node readable; the
// read handler serves it and drops that copy.
void EmulatedPad::OfferFrontLocked() {
    if (m_gone || m_master < 0 || m_input.empty()) return;
    const ssize_t n = ::write(m_master, m_input.front().data() + 1, kPayloadSize);
    (void)n;  // the pseudo-terminal holds far more than one report
}

gboolean PadHandlers::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    const auto* pad = static_cast<EmulatedPad*>(self);
    const gulong request = umockdev_ioctl_client_get_request(client);
    if (_IOC_TYPE(request) != kHidrawIoctlType) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);  // a hidraw node is no terminal
        return TRUE;
    }
    const size_t length = _IOC_SIZE(request);
    switch (_IOC_NR(request)) {
        case _IOC_NR(HIDIOCGRDESCSIZE): {
            const int size = static_cast<int>(pad->m_descriptor.size());
            AnswerIoctl(client, length, &size, sizeof size, 0);
            return TRUE;
        }
        case _IOC_NR(HIDIOCGRDESC): {
            hidraw_report_descriptor descriptor{};
            descriptor.size = static_cast<uint32_t>(pad->m_descriptor.size());
            std::memcpy(descriptor.value, pad->m_descriptor.data(), pad->m_descriptor.size());
            AnswerIoctl(client, length, &descriptor, sizeof descriptor, 0);
            return TRUE;
        }
        case _IOC_NR(HIDIOCGRAWINFO): {
            hidraw_devinfo info{};
            info.bustype = kBusUsb;
            info.vendor = static_cast<int16_t>(sim::kSimVendorId);
            info.product = static_cast<int16_t>(pad->ProductId());
            AnswerIoctl(client, length, &info, sizeof info, 0);
            return TRUE;
        }
        case _IOC_NR(HIDIOCGRAWNAME(0)):
            AnswerString(client, length, kProductName);
            return TRUE;
        case _IOC_NR(HIDIOCGRAWPHYS(0)):
            AnswerString(client, length, PhysicalPath(pad->m_number));
            return TRUE;
        case _IOC_NR(HIDIOCGRAWUNIQ(0)):
            AnswerString(client, length, "BV" + std::to_string(pad->m_number));
            return TRUE;
        default:
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // feature reports: none here
            return TRUE;
    }
}

gboolean PadHandlers::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* pad = static_cast<EmulatedPad*>(self);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const size_t length = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
    std::lock_guard<std::mutex> lock(pad->m_mutex);
    if (pad->m_gone) {
        pad->WakeLocked();                                   // its next read fails at once as well
        umockdev_ioctl_client_complete(client, -1, ENODEV);  // the pad has left
        return TRUE;
    }
    // Report id first, as the HID port writes it; the model sees the whole output report.
    sim::Report out{};
    std::memcpy(out.data(), arg->data, std::min(length, out.size()));
    ++pad->m_taken;
    std::vector<sim::TimedAnswer> answers;
    pad->m_model->OnOutputReportTimed(out, answers);
    const int64_t leaveAfter = pad->m_settings.faults.unplugAfter;
    if (leaveAfter >= 0 && pad->m_taken >= leaveAfter) {
        // Taken, then gone: its answers never arrive.
        pad->LeaveLocked();
    } else {
        pad->QueueAnswersLocked(answers);
    }
    umockdev_ioctl_client_complete(client, static_cast<glong>(length), 0);
    return TRUE;
}

gboolean PadHandlers::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* pad = static_cast<EmulatedPad*>(self);
    std::lock_guard<std::mutex> lock(pad->m_mutex);
    if (pad->m_gone) {
        ::tcflush(pad->m_slave, TCIFLUSH);  // what woke the reader
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    if (pad->m_input.empty()) {
        // Nothing waiting: the read goes to the pseudo-terminal itself and waits there. A handler
        // never waits.
        return FALSE;
    }
    // One whole report per read, cut to the reader's buffer, as hidraw does.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const size_t length = arg->data_len > 0 ? static_cast<size_t>(arg->data_len) : 0;
    const size_t count = std::min(length, kPayloadSize);
    std::memcpy(arg->data, pad->m_input.front().data() + 1, count);
    pad->m_input.pop_front();
    ::tcflush(pad->m_slave, TCIFLUSH);  // the copy that made the node readable
    pad->OfferFrontLocked();
    umockdev_ioctl_client_complete(client, static_cast<glong>(count), 0);
    return TRUE;
}

void PadHandlers::OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
    auto* pad = static_cast<EmulatedPad*>(self);
    std::lock_guard<std::mutex> lock(pad->m_mutex);
    ++pad->m_clients;
}

// hidraw keeps input for open handles only: once the last one closes, what waits is dropped.
void PadHandlers::OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self) {
    auto* pad = static_cast<EmulatedPad*>(self);
    std::lock_guard<std::mutex> lock(pad->m_mutex);
    if (--pad->m_clients > 0) return;
    pad->m_clients = 0;
    if (!pad->m_input.empty() && pad->m_slave >= 0) ::tcflush(pad->m_slave, TCIFLUSH);
    pad->m_input.clear();
    pad->m_due.clear();
}

}  // namespace brivon::umock
