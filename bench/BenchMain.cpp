// brivon-bench: complete updates, in this process, against the simulated bootloaders on the
// real clock, each answer arriving a fixed latency after its request (an erase's once the erase,
// of a set duration, is done). For every row it prints the wall time and CPU time of the update,
// the floor the device itself imposes (the erases' durations plus one latency per exchange,
// counted from the frames actually exchanged) and the ratio of the two. A tool that adds nothing
// measurable of its own stays close to a ratio of 1.
//
// Four tables: the main one drives the dialog controller exactly as a front end does (a click
// on the update button, the file dialog answered with the benchmark's firmware file, every
// message box with OK); the erase table does the same with erases that take their time, beside
// the floor of an updater that always sleeps 1000 ms after an erase request; the slow table with
// pads that answer 10 to 50 ms late, the image's writing and its read-back each against its own
// floor; the pads table updates several simulated pads at once, each by an engine on its own
// worker, as the command-line tool's update --all does.
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/UpdateDlg.h"
#include "firmware/FirmwareFile.h"
#include "flash/FlashProtocol.h"
#include "packet/PacketProtocol.h"
#include "ports/Clock.h"
#include "ports/DialogWindow.h"
#include "ports/ForwardingHidSystem.h"
#include "ports/HidSystem.h"
#include "ports/UiLanguage.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::bench {
namespace {

constexpr const char* kPadPath = "/dev/hidraw-bench";
constexpr uint16_t kVendor = 0x3A7E;
constexpr uint16_t kFlashProduct = 0x3208;
constexpr uint16_t kPacketProduct = 0x5750;
constexpr uint32_t kPacketPiece = 32;
constexpr uint32_t kDeviceVersion = 300;
constexpr uint16_t kFileVersion = 310;
// How long before an answer is due the simulated gamepad's reader stops sleeping and watches the
// clock (--arrival watched): more than a busy virtual machine's wake-up lateness.
constexpr uint64_t kWatchedArrivalUs = 300;

// Reads one of the system's CPU-time clocks, in microseconds. The time structure is the one
// clock_gettime takes.
template <typename Time>
uint64_t ReadCpuClock(int (*get)(clockid_t, Time*), clockid_t clock) {
    Time t{};
    get(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}
uint64_t ProcessCpuUs() {
    return ReadCpuClock(&clock_gettime, CLOCK_PROCESS_CPUTIME_ID);
}
uint64_t ThreadCpuUs() {
    return ReadCpuClock(&clock_gettime, CLOCK_THREAD_CPUTIME_ID);
}
uint64_t WallUs() {
    return SystemClock().NowUs();
}

// Wall time and CPU time spent inside waits by the tool's threads: the erase waits (sleeps) and
// the reads that wait for an answer. Reading a thread's CPU clock is a system call (about 2 µs
// in a virtual machine), so reads are sampled: every kSampleEvery-th read is measured.
struct WaitMeter {
    static constexpr uint64_t kSampleEvery = 8;
    struct Sum {
        std::atomic<uint64_t> wallUs{0};
        std::atomic<uint64_t> cpuUs{0};
    };
    Sum sleeps;
    Sum reads;
    std::atomic<uint64_t> nominalSleepUs{0};  // what the tool asked to sleep
    std::atomic<uint64_t> readCount{0};

    template <typename F>
    static auto Measure(Sum* sum, F&& wait) {
        if (sum == nullptr) return wait();
        const uint64_t wall0 = WallUs();
        const uint64_t cpu0 = ThreadCpuUs();
        auto result = wait();
        sum->cpuUs += ThreadCpuUs() - cpu0;
        sum->wallUs += WallUs() - wall0;
        return result;
    }
    Sum* SampleRead() { return readCount++ % kSampleEvery == 0 ? &reads : nullptr; }
    void Reset() {
        sleeps.wallUs = 0;
        sleeps.cpuUs = 0;
        reads.wallUs = 0;
        reads.cpuUs = 0;
        nominalSleepUs = 0;
        readCount = 0;
    }
};

// The system clock, with every sleep measured.
class MeteredClock final : public IClock {
  public:
    explicit MeteredClock(WaitMeter& meter) : m_meter(meter) {}
    void SleepMs(uint32_t ms) override {
        m_meter.nominalSleepUs += static_cast<uint64_t>(ms) * 1000u;
        WaitMeter::Measure(&m_meter.sleeps, [&] {
            SystemClock().SleepMs(ms);
            return 0;
        });
    }
    uint64_t NowUs() override { return SystemClock().NowUs(); }

  private:
    WaitMeter& m_meter;
};

// The simulated HID system, with every report read measured.
class MeteredHid final : public ForwardingHidSystem {
  public:
    MeteredHid(sim::SimHidSystem& inner, WaitMeter& meter)
        : ForwardingHidSystem(inner), m_sim(inner), m_meter(meter) {}
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override {
        // Only reads that wait for an answer count; the read-off of queued reports before each
        // flash request (a zero time-out) waits for nothing.
        WaitMeter::Sum* sample = timeoutMs > 0 ? m_meter.SampleRead() : nullptr;
        const uint64_t spin0 = m_sim.ArrivalSpinCpuUs();
        const ReadResult result =
            WaitMeter::Measure(sample, [&] { return m_sim.ReadReport(handle, report, timeoutMs); });
        // Watching the clock for a due answer is the simulated gamepad's arrival, not the tool's wait.
        if (sample != nullptr)
            sample->cpuUs -= std::min<uint64_t>(sample->cpuUs, m_sim.ArrivalSpinCpuUs() - spin0);
        return result;
    }

  private:
    sim::SimHidSystem& m_sim;
    WaitMeter& m_meter;
};

// The smallest window a front end can give: the file dialog answers with the benchmark's file,
// every message box with OK, and progress moves are counted.
class BenchWindow final : public IDialogWindow {
  public:
    void SetWindowTitle(const std::string&) override {}
    void SetControlText(int, const std::string&) override {}
    void EnableControl(int, bool) override {}
    void ShowControl(int, bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override { ++progressMoves; }
    int MessageBox(const std::string&, const std::string&, MessageBoxButtons) override { return IDOK; }
    int ShowFileDialog(const FileDialogSettings&, std::string& path) override {
        path = file;
        return IDOK;
    }
    void EndDialog() override {}
    void PostDeviceChange(uint32_t) override {}

    std::string file;
    std::atomic<int> progressMoves{0};
};

// How late this machine ends a timed wait when nothing but the wait is involved: a thread of its
// own waits `periodUs` at a time on a condition variable for as long as a row runs. On a quiet
// machine that is a few microseconds; on a busy one (other processes on every core, a virtual
// machine's timer) it is what every answer's wake-up pays as well, tool or no tool.
class WakeProbe {
  public:
    explicit WakeProbe(uint64_t periodUs) {
        if (periodUs == 0) return;
        m_thread = std::thread([this, periodUs] {
            prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as the simulated HID system's readers
            const uint64_t cpu0 = ThreadCpuUs();
            const uint64_t wall0 = WallUs();
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stop) {
                const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(periodUs);
                m_wake.wait_until(lock, due);
                if (m_stop) break;
                const auto late = std::chrono::steady_clock::now() - due;
                m_lateUs += static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(late).count());
                ++m_samples;
            }
            m_cpuUs = ThreadCpuUs() - cpu0;
            m_wallUs = WallUs() - wall0;
        });
    }
    ~WakeProbe() { Stop(); }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Mean lateness of a wait; its own CPU time (to be taken off the row's).
    double MeanLateUs() const {
        return m_samples > 0 ? static_cast<double>(m_lateUs) / static_cast<double>(m_samples) : 0.0;
    }
    uint64_t CpuUs() const { return m_cpuUs; }
    double CpuPercent() const {
        return m_wallUs > 0 ? 100.0 * static_cast<double>(m_cpuUs) / static_cast<double>(m_wallUs) : 0.0;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    uint64_t m_lateUs = 0;
    uint64_t m_samples = 0;
    uint64_t m_cpuUs = 0;
    uint64_t m_wallUs = 0;
    std::thread m_thread;
};

enum class Family { Flash, Packet };

struct Row {
    Family family = Family::Flash;
    uint32_t imageBytes = 0;
    uint64_t latencyUs = 0;
    uint32_t eraseMs = 0;  // how long the simulated flash chip takes for an erase
};

// What an updater that always sleeps this long after an erase request cannot beat.
constexpr uint64_t kFixedEraseWaitUs = 1'000'000;

struct Result {
    bool ok = false;
    std::string failure;
    uint64_t wallUs = 0;
    uint64_t cpuUs = 0;
    uint64_t sleptUs = 0;     // what the tool asked to sleep (none in an update without faults)
    uint64_t readWallUs = 0;  // the sampled reads
    uint64_t readCpuUs = 0;
    uint64_t latencyExchanges = 0;  // exchanges whose answer the tool had to wait for
    uint64_t floorUs = 0;           // the device's: erase durations and one latency per exchange
    uint64_t fixedWaitFloorUs = 0;  // an updater's that sleeps 1000 ms after each erase request
    // The image's writing: its chunks (flash) or data pieces (packet) sent, and their span.
    uint64_t writeRequests = 0;
    uint64_t writeWallUs = 0;
    uint64_t requestsUnanswered = 0;  // requests whose answer the tool did not read before its next
    // The verification phase: the reads of the image after its version stamp, and the same
    // figures for the update without it.
    uint64_t verifyReads = 0;
    uint64_t verifyWallUs = 0;
    uint64_t withoutVerifyWallUs = 0;
    uint64_t withoutVerifyFloorUs = 0;
    uint64_t withoutVerifyFixedWaitFloorUs = 0;
    uint64_t chunks = 0;
    uint64_t reportsWritten = 0;
    int progressMoves = 0;
    uint64_t modelCpuUs = 0;        // the simulated bootloader's own work, replayed on its own
    uint64_t arrivalSpinCpuUs = 0;  // the simulated gamepad watching the clock for due answers
    double meanLateUs = 0;
    double meanTurnaroundUs = 0;
    double machineLateUs = 0;      // the wake probe's mean lateness during the row
    double machineCpuPercent = 0;  // and its CPU time in percent of its wall time
};

uint32_t ChunksOf(Family family, uint32_t bytes) {
    const uint32_t piece = family == Family::Flash ? kFlashMaxData : kPacketPiece;
    return (bytes + piece - 1) / piece;
}

// Walks the exchanged frames: every written report the device answered costs one latency, and
// an erase request the erase's duration on top. Alongside, where the time went: how late after
// its due time each answer was read (the wake-up of the reading thread), and how long the tool
// took from reading an answer to writing its next request (its own work). The image's writing
// (its chunks or pieces, up to the next request) and the flash update's verification phase
// (reads of the image after the version stamp, up to the run command) are counted apart as well.
struct ExchangeCount {
    uint64_t exchanges = 0;
    uint64_t eraseExchanges = 0;
    uint64_t unanswered = 0;  // requests followed by another before an answer was read
    uint64_t lateUs = 0;
    uint64_t turnaroundUs = 0;
    uint64_t turnarounds = 0;
    uint64_t writeRequests = 0;
    uint64_t writeStartUs = 0;  // the first image request
    uint64_t writeEndUs = 0;    // the request after the last of them
    uint64_t verifyReads = 0;
    uint64_t verifyStartUs = 0;  // the first read request after the stamp
    uint64_t verifyEndUs = 0;    // the request after the last of those reads
};

// A request that carries a part of the image: a flash chunk, a packet data piece.
bool IsImageRequest(Family family, const sim::Report& report) {
    if (family == Family::Flash) return sim::FlashRequestCommand(report) == FLASH_CMD_WRITE_IMAGE;
    const uint8_t* frame = report.data() + 1 + packet_report::kFrame;
    return frame[packet_frame::kHeaderByte] == 0x00 && frame[packet_frame::kType] == MSG_FIRMWARE &&
           frame[packet_frame::kBody + packet_body::kCode] == SET_FIRMWARE_DATA;
}

ExchangeCount CountExchanges(Family family, uint64_t latencyUs, uint64_t eraseUs,
                             const std::vector<sim::TranscriptEntry>& transcript) {
    ExchangeCount count;
    bool awaiting = false;
    bool erase = false;
    bool stamped = false;
    bool verifying = false;
    bool writing = false;
    bool imageRequest = false;
    uint64_t writtenAt = 0;
    uint64_t answerReadAt = 0;
    bool answered = false;
    for (const sim::TranscriptEntry& e : transcript) {
        if (e.out) {
            if (answered) {
                count.turnaroundUs += e.timeUs - answerReadAt;
                ++count.turnarounds;
            }
            count.unanswered += awaiting ? 1 : 0;
            answered = false;
            awaiting = true;
            writtenAt = e.timeUs;
            const uint16_t command =
                family == Family::Flash ? sim::FlashRequestCommand(e.report) : uint16_t{0};
            erase = command == FLASH_CMD_ERASE;
            imageRequest = IsImageRequest(family, e.report);
            count.writeRequests += imageRequest ? 1 : 0;
            if (imageRequest && count.writeStartUs == 0) count.writeStartUs = e.timeUs;
            if (writing && !imageRequest) count.writeEndUs = e.timeUs;
            writing = imageRequest;
            const bool verifyRead = stamped && command == FLASH_CMD_READ;
            if (verifyRead && !verifying) count.verifyStartUs = e.timeUs;
            if (verifying && !verifyRead) count.verifyEndUs = e.timeUs;
            verifying = verifyRead;
            count.verifyReads += verifyRead ? 1 : 0;
            stamped = stamped || command == FLASH_CMD_WRITE;
        } else if (awaiting) {
            awaiting = false;
            answered = true;
            answerReadAt = e.timeUs;
            ++count.exchanges;
            count.eraseExchanges += erase ? 1 : 0;
            const uint64_t dueUs = writtenAt + latencyUs + (erase ? eraseUs : 0);
            count.lateUs += e.timeUs - std::min(e.timeUs, dueUs);
        }
    }
    if (verifying && !transcript.empty()) count.verifyEndUs = transcript.back().timeUs;
    if (writing && !transcript.empty()) count.writeEndUs = transcript.back().timeUs;
    return count;
}

// The device's floor of `exchanges` answered exchanges, `erases` of them erases; and the floor of
// an updater that sleeps the fixed wait after each erase request instead of reading its answer.
uint64_t DeviceFloorUs(uint64_t exchanges, uint64_t erases, uint64_t latencyUs, uint64_t eraseUs) {
    return exchanges * latencyUs + erases * eraseUs;
}
uint64_t FixedWaitFloorUs(uint64_t exchanges, uint64_t erases, uint64_t latencyUs, uint64_t eraseUs) {
    return (exchanges - erases) * latencyUs + erases * std::max(kFixedEraseWaitUs, eraseUs + latencyUs);
}

// Whether the device holds `image` with the file's version where the chip keeps it.
bool ImageLanded(const sim::SimFlashDevice* flash, const sim::SimPacketDevice* packet,
                 const std::vector<uint8_t>& image) {
    std::vector<uint8_t> expected = image;
    const auto bytes = static_cast<uint32_t>(image.size());
    if (flash == nullptr) return packet->GetStatus().image == expected;
    const MemoryMap map = flash->Map();
    // A chip that keeps its version word inside the image area holds the new stamp there.
    const uint32_t at = map.versionAddress - map.flashBase;
    if (map.versionAddress >= map.flashBase && at + 4 <= bytes) {
        for (uint32_t i = 0; i < 4; ++i) expected[at + i] = static_cast<uint8_t>(kFileVersion >> (8 * i));
    }
    return flash->ReadMemory(map.flashBase, bytes) == expected;
}

// CPU time the device model needs for the same requests, replayed into a fresh model.
uint64_t ReplayModelCpuUs(Family family, uint32_t chipId, const std::vector<sim::Report>& written) {
    std::shared_ptr<sim::ISimDeviceModel> model;
    if (family == Family::Flash) {
        model = std::make_shared<sim::SimFlashDevice>(chipId, kDeviceVersion);
    } else {
        model = std::make_shared<sim::SimPacketDevice>(sim::SimPacketDevice::TypeWord(0x0001, 0, 1),
                                                       kDeviceVersion);
    }
    std::vector<sim::Report> answers;
    const uint64_t cpu0 = ThreadCpuUs();
    for (const sim::Report& r : written) {
        answers.clear();
        model->OnOutputReport(r, answers);
    }
    return ThreadCpuUs() - cpu0;
}

Result RunRow(const Row& row, uint32_t chipId, bool probeWakeUps, uint64_t arrivalSpinUs,
              const std::filesystem::path& dir) {
    Result res;

    std::shared_ptr<sim::SimFlashDevice> flash;
    std::shared_ptr<sim::SimPacketDevice> packet;
    sim::SimHidSystem system(SystemClock());
    const std::vector<uint8_t> image = fwgen::PatternImage(row.imageBytes, row.imageBytes ^ 0x5A);
    uint32_t startAddress = 0x08004000;
    if (row.family == Family::Flash) {
        flash = std::make_shared<sim::SimFlashDevice>(chipId, kDeviceVersion);
        flash->SetEraseMs(row.eraseMs);
        startAddress = flash->Map().flashBase;
        system.AddDevice(kPadPath, kVendor, kFlashProduct, flash);
    } else {
        packet = std::make_shared<sim::SimPacketDevice>(sim::SimPacketDevice::TypeWord(0x0001, 0, 1),
                                                        kDeviceVersion);
        system.AddDevice(kPadPath, kVendor, kPacketProduct, packet);
    }
    sim::SimFaults faults;
    faults.latencyUs = row.latencyUs;
    system.SetFaults(kPadPath, faults);
    system.SetArrivalSpinUs(arrivalSpinUs);

    const std::string file = (dir / ("bench-" + std::to_string(row.imageBytes) + ".dat")).string();
    if (!fwgen::WriteBytes(file, fwgen::BuildFirmwareFile(
                                     {fwgen::MakeSection(kFileVersion, 0, startAddress, chipId, image)}))) {
        res.failure = "cannot write " + file;
        return res;
    }

    WaitMeter meter;
    MeteredClock clock(meter);
    MeteredHid hid(system, meter);
    BenchWindow window;
    window.file = file;
    FixedUiLanguage language(kLangEnglishUs);
    {
        CUpdateDlg dlg(PlatformPorts{window, hid, clock, language});
        dlg.OnInitDialog();  // finds the pad and reads its version, as at the dialog's start
        system.ClearTranscript(kPadPath);
        meter.Reset();
        window.progressMoves = 0;

        WakeProbe probe(probeWakeUps ? row.latencyUs : 0);
        const uint64_t wall0 = WallUs();
        const uint64_t cpu0 = ProcessCpuUs();
        const uint64_t spin0 = system.ArrivalSpinCpuUs();
        dlg.OnBnClickedUsbUpdate();
        dlg.WaitForWorker();
        res.wallUs = WallUs() - wall0;
        probe.Stop();
        const uint64_t cpu = ProcessCpuUs() - cpu0;
        res.arrivalSpinCpuUs = system.ArrivalSpinCpuUs() - spin0;
        res.cpuUs = cpu - std::min(cpu, probe.CpuUs() + res.arrivalSpinCpuUs);
        res.machineLateUs = probe.MeanLateUs();
        res.machineCpuPercent = probe.CpuPercent();

        if (!dlg.Engine().LastOutcome() || dlg.Engine().LastOutcome()->kind != OutcomeKind::Upgraded) {
            res.failure = "the update did not complete";
        }
    }
    res.sleptUs = meter.nominalSleepUs;
    res.readWallUs = meter.reads.wallUs;
    res.readCpuUs = meter.reads.cpuUs;
    res.progressMoves = window.progressMoves;
    const std::vector<sim::TranscriptEntry> transcript = system.Transcript(kPadPath);
    const uint64_t eraseUs = uint64_t{row.eraseMs} * 1000;
    const ExchangeCount count = CountExchanges(row.family, row.latencyUs, eraseUs, transcript);
    res.latencyExchanges = count.exchanges;
    if (count.exchanges > 0)
        res.meanLateUs = static_cast<double>(count.lateUs) / static_cast<double>(count.exchanges);
    if (count.turnarounds > 0) {
        res.meanTurnaroundUs =
            static_cast<double>(count.turnaroundUs) / static_cast<double>(count.turnarounds);
    }
    res.floorUs = DeviceFloorUs(count.exchanges, count.eraseExchanges, row.latencyUs, eraseUs);
    res.fixedWaitFloorUs = FixedWaitFloorUs(count.exchanges, count.eraseExchanges, row.latencyUs, eraseUs);
    res.writeRequests = count.writeRequests;
    res.writeWallUs = count.writeEndUs - count.writeStartUs;
    res.requestsUnanswered = count.unanswered;
    res.verifyReads = count.verifyReads;
    res.verifyWallUs = count.verifyEndUs - count.verifyStartUs;
    res.withoutVerifyWallUs = res.wallUs - std::min(res.wallUs, res.verifyWallUs);
    const uint64_t verifyFloorUs = count.verifyReads * row.latencyUs;
    res.withoutVerifyFloorUs = res.floorUs - verifyFloorUs;
    res.withoutVerifyFixedWaitFloorUs = res.fixedWaitFloorUs - verifyFloorUs;
    res.chunks = ChunksOf(row.family, row.imageBytes);
    const std::vector<sim::Report> written = system.Written(kPadPath);
    res.reportsWritten = written.size();
    std::filesystem::remove(file);

    if (res.failure.empty() && !ImageLanded(flash.get(), packet.get(), image)) {
        res.failure = "the device holds another image than the file's";
    }
    if (res.failure.empty() && row.latencyUs == 0) {
        res.modelCpuUs = ReplayModelCpuUs(row.family, chipId, written);
    }
    res.ok = res.failure.empty();
    return res;
}

// What the packet update pays for reading its image from the file piece by piece, as each data
// request comes in, against one read of the whole image: CPU per 32-byte piece, over a 1 MiB file.
struct FileReadCost {
    double perPieceUs = 0;
    double wholeImagePerPieceUs = 0;
};

FileReadCost MeasureFileReads(const std::filesystem::path& dir) {
    FileReadCost cost;
    constexpr uint32_t kBytes = 1u << 20;
    const std::string path = (dir / "bench-read.dat").string();
    if (!fwgen::WriteBytes(path, fwgen::PatternImage(kBytes, 7))) return cost;
    constexpr int kRounds = 5;
    constexpr double kPieces = static_cast<double>(kBytes / kPacketPiece) * kRounds;
    std::vector<uint8_t> whole(kBytes);
    uint8_t piece[kPacketPiece];
    uint64_t cpu0 = ThreadCpuUs();
    for (int round = 0; round < kRounds; ++round) {
        CFirmwareFile file;
        if (file.Open(path) == 0) return cost;
        while (file.Read(piece, kPacketPiece) > 0) {
        }
    }
    cost.perPieceUs = static_cast<double>(ThreadCpuUs() - cpu0) / kPieces;
    cpu0 = ThreadCpuUs();
    for (int round = 0; round < kRounds; ++round) {
        CFirmwareFile file;
        if (file.Open(path) == 0) return cost;
        file.Read(whole.data(), kBytes);
    }
    cost.wholeImagePerPieceUs = static_cast<double>(ThreadCpuUs() - cpu0) / kPieces;
    std::filesystem::remove(path);
    return cost;
}

const char* FamilyName(Family f) {
    return f == Family::Flash ? "flash" : "packet";
}

std::string SizeName(uint32_t bytes) {
    if (bytes % (1024u * 1024u) == 0) return std::to_string(bytes / (1024u * 1024u)) + " MiB";
    if (bytes % 1024u == 0) return std::to_string(bytes / 1024u) + " KiB";
    return std::to_string(bytes) + " B";
}

std::string LatencyName(uint64_t us) {
    if (us == 0) return "0";
    if (us % 1000 == 0) return std::to_string(us / 1000) + " ms";
    return std::to_string(us) + " µs";
}

// A table's head: its column names and the line under them.
void PrintHead(const char* columns, const char* rule) {
    std::printf("%s\n%s\n", columns, rule);
    std::fflush(stdout);
}

// The machine's wake-up lateness (the probe's) over `exchanges` of a row.
uint64_t LatenessUs(uint64_t exchanges, const Result& r) {
    return static_cast<uint64_t>(static_cast<double>(exchanges) * r.machineLateUs);
}

std::string Ratio(uint64_t part, uint64_t whole) {
    char text[32] = "–";
    if (whole > 0)
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

double Seconds(uint64_t us) {
    return static_cast<double>(us) / 1e6;
}

std::string FormatSeconds(uint64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", Seconds(us));
    return text;
}

std::string FormatFixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Flash updates at 1 ms with erases that take their time: the tool against the device's floor and
// against the floor of an updater that sleeps 1000 ms after each erase request. Without the
// verification phase; that phase, where the update has one, in a table of its own after it.
int PrintEraseTable(const std::vector<uint64_t>& sizesKib, const std::vector<uint64_t>& eraseMs,
                    uint32_t chipId, uint64_t arrivalSpinUs, const std::filesystem::path& dir) {
    constexpr uint64_t kLatencyUs = 1000;
    std::printf(
        "\nFlash updates with timed erases, 1 ms latency, chip %04x (without the verification phase):\n\n",
        chipId);
    PrintHead(
        "| image | erase | exchanges | wall s | fixed-wait floor s | device floor s | wall/device floor | "
        "wall/fixed-wait floor | bare wait late µs | wall/(device floor + lateness) |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|");
    int failures = 0;
    std::vector<std::pair<Row, Result>> verified;
    for (uint64_t kib : sizesKib) {
        for (uint64_t ms : eraseMs) {
            const Row row{Family::Flash, static_cast<uint32_t>(kib * 1024u), kLatencyUs,
                          static_cast<uint32_t>(ms)};
            const Result r = RunRow(row, chipId, true, arrivalSpinUs, dir);
            if (!r.ok) {
                ++failures;
                std::printf("| %s | %" PRIu64 " ms | failed: %s |\n", SizeName(row.imageBytes).c_str(), ms,
                            r.failure.c_str());
                std::fflush(stdout);
                continue;
            }
            const uint64_t exchanges = r.latencyExchanges - r.verifyReads;
            std::printf(
                "| %s | %" PRIu64 " ms | %" PRIu64 " | %.3f | %.3f | %.3f | %s | %s | %.1f | %s |\n",
                SizeName(row.imageBytes).c_str(), ms, exchanges, Seconds(r.withoutVerifyWallUs),
                Seconds(r.withoutVerifyFixedWaitFloorUs), Seconds(r.withoutVerifyFloorUs),
                Ratio(r.withoutVerifyWallUs, r.withoutVerifyFloorUs).c_str(),
                Ratio(r.withoutVerifyWallUs, r.withoutVerifyFixedWaitFloorUs).c_str(), r.machineLateUs,
                Ratio(r.withoutVerifyWallUs, r.withoutVerifyFloorUs + LatenessUs(exchanges, r)).c_str());
            std::fflush(stdout);
            verified.emplace_back(row, r);
        }
    }
    std::printf("\nVerification phase (the image read back after the version stamp), same runs:\n\n");
    bool any = false;
    for (const auto& [row, r] : verified) any = any || r.verifyReads > 0;
    if (!any) {
        std::printf("(this build's flash update has no verification phase)\n");
        return failures;
    }
    PrintHead(
        "| image | erase | read exchanges | phase wall s | phase floor s | phase wall/floor | phase "
        "wall/(floor "
        "+ lateness) | whole update wall s | whole update device floor s | whole update wall/device floor | "
        "whole "
        "update wall/(device floor + lateness) |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (const auto& [row, r] : verified) {
        const uint64_t floorUs = r.verifyReads * row.latencyUs;
        std::printf("| %s | %u ms | %" PRIu64 " | %.3f | %.3f | %s | %s | %.3f | %.3f | %s | %s |\n",
                    SizeName(row.imageBytes).c_str(), row.eraseMs, r.verifyReads, Seconds(r.verifyWallUs),
                    Seconds(floorUs), Ratio(r.verifyWallUs, floorUs).c_str(),
                    Ratio(r.verifyWallUs, floorUs + LatenessUs(r.verifyReads, r)).c_str(), Seconds(r.wallUs),
                    Seconds(r.floorUs), Ratio(r.wallUs, r.floorUs).c_str(),
                    Ratio(r.wallUs, r.floorUs + LatenessUs(r.latencyExchanges, r)).c_str());
    }
    std::fflush(stdout);
    return failures;
}

// Pads that answer each request 10 to 50 ms late (a full-speed pad polled every 10 ms, a
// bootloader serving USB from a busy loop): the image's writing and the flash update's read-back,
// each against its own floor of one latency per chunk, piece or read, erases answered at once. A
// tool that waited a fixed time longer than the answer, or sent a request again for each answer,
// would be far from 1; the requests written before the answer to the one before are counted (a
// packet update's retry messages among them: the protocol sends one after each read that finds
// nothing, every 10 ms, and the simulated pad answers each with another data request).
int PrintSlowTable(const std::vector<Family>& families, const std::vector<uint64_t>& latenciesMs,
                   uint32_t imageKib, uint32_t chipId, bool probe, uint64_t arrivalSpinUs,
                   const std::filesystem::path& dir) {
    std::printf("\nSlow pads: answers 10 to 50 ms late, %u KiB image, flash chip %04x:\n\n", imageKib,
                chipId);
    PrintHead(
        "| family | latency | image requests | write wall s | write floor s | write wall/floor | read-back "
        "requests | read-back wall s | read-back floor s | read-back wall/floor | whole wall/floor | "
        "requests before the answer | bare wait late µs |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    int failures = 0;
    for (Family family : families) {
        for (uint64_t ms : latenciesMs) {
            const Row row{family, imageKib * 1024u, ms * 1000, 0};
            const Result r = RunRow(row, chipId, probe, arrivalSpinUs, dir);
            if (!r.ok) {
                ++failures;
                std::printf("| %s | %s | failed: %s |\n", FamilyName(family),
                            LatencyName(row.latencyUs).c_str(), r.failure.c_str());
                std::fflush(stdout);
                continue;
            }
            const uint64_t writeFloorUs = r.writeRequests * row.latencyUs;
            const uint64_t verifyFloorUs = r.verifyReads * row.latencyUs;
            const bool readBack = r.verifyReads > 0;
            std::printf(
                "| %s | %s | %" PRIu64 " | %.3f | %.3f | %s | %s | %s | %s | %s | %s | %" PRIu64 " | %s |\n",
                FamilyName(family), LatencyName(row.latencyUs).c_str(), r.writeRequests,
                Seconds(r.writeWallUs), Seconds(writeFloorUs), Ratio(r.writeWallUs, writeFloorUs).c_str(),
                readBack ? std::to_string(r.verifyReads).c_str() : "–",
                readBack ? FormatSeconds(r.verifyWallUs).c_str() : "–",
                readBack ? FormatSeconds(verifyFloorUs).c_str() : "–",
                readBack ? Ratio(r.verifyWallUs, verifyFloorUs).c_str() : "–",
                Ratio(r.wallUs, r.floorUs).c_str(), r.requestsUnanswered,
                probe ? FormatFixed(r.machineLateUs).c_str() : "–");
            std::fflush(stdout);
        }
    }
    return failures;
}

// The command-line tool's side of one pad's update: the benchmark's file, confirmed, and the
// time the update ended.
class BenchObserver final : public IUpdateObserver {
  public:
    explicit BenchObserver(std::string file) : m_file(std::move(file)) {}
    void OnVersionRead(uint32_t) override {}
    std::optional<std::string> ChooseFirmwareFile() override { return m_file; }
    bool ConfirmUpdate(const UpdateConfirmation&) override { return true; }
    void OnProgress(uint32_t, uint32_t) override {}
    void OnMessage(TextOffset) override {}
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool>) override {
        endedUs = WallUs();
        upgraded = outcome.kind == OutcomeKind::Upgraded;
    }

    std::atomic<uint64_t> endedUs{0};
    std::atomic<bool> upgraded{false};

  private:
    std::string m_file;
};

struct PadsResult {
    std::string failure;
    std::vector<uint64_t> wallUs;  // each pad's, from its start to its end
    uint64_t cpuUs = 0;            // the process's, less the simulated gamepads' arrival watching
    uint64_t exchanges = 0;        // over all pads
};

// `pads` simulated pads of one family on one simulated HID system, updated at once by one engine
// each, every engine on its own worker.
PadsResult RunPads(Family family, uint32_t imageBytes, uint64_t latencyUs, int pads, uint32_t chipId,
                   uint64_t arrivalSpinUs, const std::filesystem::path& dir) {
    PadsResult res;
    sim::SimHidSystem system(SystemClock());
    system.SetArrivalSpinUs(arrivalSpinUs);
    sim::SimFaults faults;
    faults.latencyUs = latencyUs;
    std::vector<std::shared_ptr<sim::SimFlashDevice>> flash;
    std::vector<std::shared_ptr<sim::SimPacketDevice>> packet;
    std::vector<std::string> paths;
    uint32_t startAddress = 0x08004000;
    for (int i = 0; i < pads; ++i) {
        paths.push_back(std::string(kPadPath) + "-" + std::to_string(i));
        if (family == Family::Flash) {
            flash.push_back(std::make_shared<sim::SimFlashDevice>(chipId, kDeviceVersion));
            startAddress = flash.back()->Map().flashBase;
            system.AddDevice(paths.back(), kVendor, kFlashProduct, flash.back());
        } else {
            packet.push_back(std::make_shared<sim::SimPacketDevice>(
                sim::SimPacketDevice::TypeWord(0x0001, 0, 1), kDeviceVersion));
            system.AddDevice(paths.back(), kVendor, kPacketProduct, packet.back());
        }
        system.SetFaults(paths.back(), faults);
    }
    const std::vector<uint8_t> image = fwgen::PatternImage(imageBytes, imageBytes ^ 0xA5);
    const std::string file = (dir / ("bench-pads-" + std::to_string(imageBytes) + ".dat")).string();
    if (!fwgen::WriteBytes(file, fwgen::BuildFirmwareFile(
                                     {fwgen::MakeSection(kFileVersion, 0, startAddress, chipId, image)}))) {
        res.failure = "cannot write " + file;
        return res;
    }

    std::vector<std::unique_ptr<BenchObserver>> observers;
    std::vector<std::unique_ptr<CUpdateEngine>> engines;
    for (const std::string& path : paths) {
        observers.push_back(std::make_unique<BenchObserver>(file));
        engines.push_back(std::make_unique<CUpdateEngine>(system, SystemClock(), *observers.back()));
        CUpdateEngine& engine = *engines.back();
        engine.SetDevicePath(path);
        if (engine.DetectDevice() == 0) {
            res.failure = "no pad at " + path;
            return res;
        }
        engine.QueryDeviceVersion();
        if (!engine.OpenChannel()) {
            res.failure = "cannot open " + path;
            return res;
        }
        system.ClearTranscript(path);
    }

    std::vector<uint64_t> startedUs(engines.size());
    const uint64_t cpu0 = ProcessCpuUs();
    const uint64_t spin0 = system.ArrivalSpinCpuUs();
    for (size_t i = 0; i < engines.size(); ++i) {
        startedUs[i] = WallUs();
        if (!engines[i]->StartUpdate()) res.failure = "no worker for " + paths[i];
    }
    for (auto& engine : engines) engine->WaitForWorker();
    const uint64_t cpu = ProcessCpuUs() - cpu0;
    res.cpuUs = cpu - std::min(cpu, system.ArrivalSpinCpuUs() - spin0);

    for (size_t i = 0; i < engines.size(); ++i) {
        res.wallUs.push_back(observers[i]->endedUs - startedUs[i]);
        const ExchangeCount count = CountExchanges(family, latencyUs, 0, system.Transcript(paths[i]));
        res.exchanges += count.exchanges;
        const bool landed = ImageLanded(family == Family::Flash ? flash[i].get() : nullptr,
                                        family == Family::Packet ? packet[i].get() : nullptr, image);
        if (res.failure.empty() && (!observers[i]->upgraded || !landed)) {
            res.failure = paths[i] + ": the update did not complete with the file's image";
        }
    }
    std::filesystem::remove(file);
    return res;
}

// Several pads updated at once by one process: the slowest pad's wall time against one pad's
// alone (the table's first count), and the CPU per exchange.
int PrintPadsTable(const std::vector<Family>& families, const std::vector<uint64_t>& padCounts,
                   uint32_t chipId, uint64_t arrivalSpinUs, const std::filesystem::path& dir) {
    constexpr uint32_t kBytes = 256 * 1024;
    constexpr uint64_t kLatencyUs = 1000;
    std::printf(
        "\nSeveral pads at once, one engine and worker each (256 KiB, 1 ms latency, erases answered at "
        "once):\n\n");
    PrintHead(
        "| family | pads | exchanges | slowest pad wall s | fastest pad wall s | slowest / one pad alone | "
        "CPU µs per exchange |",
        "|---|---:|---:|---:|---:|---:|---:|");
    int failures = 0;
    for (Family family : families) {
        uint64_t aloneUs = 0;
        for (uint64_t pads : padCounts) {
            const PadsResult r =
                RunPads(family, kBytes, kLatencyUs, static_cast<int>(pads), chipId, arrivalSpinUs, dir);
            if (!r.failure.empty()) {
                ++failures;
                std::printf("| %s | %" PRIu64 " | failed: %s |\n", FamilyName(family), pads,
                            r.failure.c_str());
                std::fflush(stdout);
                continue;
            }
            const uint64_t slowest = *std::max_element(r.wallUs.begin(), r.wallUs.end());
            const uint64_t fastest = *std::min_element(r.wallUs.begin(), r.wallUs.end());
            if (pads == 1) aloneUs = slowest;
            std::printf(
                "| %s | %" PRIu64 " | %" PRIu64 " | %.3f | %.3f | %s | %.2f |\n", FamilyName(family), pads,
                r.exchanges, Seconds(slowest), Seconds(fastest), Ratio(slowest, aloneUs).c_str(),
                r.exchanges > 0 ? static_cast<double>(r.cpuUs) / static_cast<double>(r.exchanges) : 0.0);
            std::fflush(stdout);
        }
    }
    return failures;
}

std::vector<uint64_t> ParseList(const char* text) {
    std::vector<uint64_t> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || end == nullptr || *end != '\0') return {};
        values.push_back(v);
    }
    return values;
}

void Usage() {
    std::printf(
        "usage: brivon-bench [--tables LIST] [--family flash|packet|both] [--latency-us LIST]\n"
        "                    [--size-kib LIST] [--erase-ms LIST] [--pads LIST] [--chip HEX] [--no-probe]\n"
        "                    [--arrival watched|slept]\n"
        "  Runs complete updates against the simulated bootloaders on the real clock and prints,\n"
        "  per row, wall and CPU time, the device's floor and the ratio wall/floor.\n"
        "  --tables      which tables, comma separated (default: main,erase,slow,pads): main (the\n"
        "                families, sizes and latencies below, erases answered at once), erase (flash 64\n"
        "                and 256 KiB at 1 ms with timed erases, against an updater that sleeps 1000 ms\n"
        "                after an erase request; and the verification phase), slow (pads answering 10\n"
        "                to 50 ms late: the writing and the read-back), pads (several pads at once)\n"
        "  --family      which bootloader family (default: both)\n"
        "  --latency-us  answer latencies in microseconds, comma separated (default: 0,250,1000)\n"
        "  --size-kib    image sizes in KiB, comma separated (default: 64,256,1024)\n"
        "  --erase-ms    erase durations of the erase table, comma separated (default: 30,300,900)\n"
        "  --slow-ms     answer latencies of the slow table in ms, comma separated (default: 10,25,50)\n"
        "  --slow-kib    image size of the slow table in KiB (default: 8)\n"
        "  --pads        pad counts of the pads table, comma separated (default: 1,2,4)\n"
        "  --chip        chip id of the flash-command device (default: 3009; 5111 is a group chip)\n"
        "  --no-probe    no wake-up probe beside the update (see the column \"bare wait late\")\n"
        "  --arrival     how the simulated gamepad's answers arrive on time: \"watched\" (default): the\n"
        "                reading thread sleeps until 300 µs before an answer is due, then watches the\n"
        "                clock, as a report's interrupt would wake it; \"slept\": it sleeps until the\n"
        "                answer is due, and the machine's wake-up lateness falls on every exchange\n");
}

}  // namespace
}  // namespace brivon::bench

int main(int argc, char** argv) {
    using namespace brivon::bench;
    std::vector<Family> families = {Family::Flash, Family::Packet};
    std::vector<uint64_t> latencies = {0, 250, 1000};
    std::vector<uint64_t> sizesKib = {64, 256, 1024};
    std::vector<uint64_t> eraseMs = {30, 300, 900};
    std::vector<uint64_t> padCounts = {1, 2, 4};
    std::vector<uint64_t> slowMs = {10, 25, 50};
    uint32_t slowKib = 8;
    bool mainTable = true;
    bool eraseTable = true;
    bool slowTable = true;
    bool padsTable = true;
    uint32_t chipId = 0x3009;
    bool probe = true;
    uint64_t arrivalSpinUs = kWatchedArrivalUs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-probe") {
            probe = false;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if (value == nullptr) {
            std::fprintf(stderr, "brivon-bench: %s needs a value\n", arg.c_str());
            return 2;
        }
        ++i;
        if (arg == "--family") {
            const std::string f = value;
            if (f == "flash") {
                families = {Family::Flash};
            } else if (f == "packet") {
                families = {Family::Packet};
            } else if (f == "both") {
                families = {Family::Flash, Family::Packet};
            } else {
                std::fprintf(stderr, "brivon-bench: unknown family \"%s\"\n", value);
                return 2;
            }
        } else if (arg == "--arrival") {
            const std::string a = value;
            if (a == "watched") {
                arrivalSpinUs = kWatchedArrivalUs;
            } else if (a == "slept") {
                arrivalSpinUs = 0;
            } else {
                std::fprintf(stderr, "brivon-bench: --arrival is watched or slept, not \"%s\"\n", value);
                return 2;
            }
        } else if (arg == "--tables") {
            std::stringstream in(value);
            std::string name;
            mainTable = eraseTable = slowTable = padsTable = false;
            while (std::getline(in, name, ',')) {
                if (name == "main") {
                    mainTable = true;
                } else if (name == "erase") {
                    eraseTable = true;
                } else if (name == "slow") {
                    slowTable = true;
                } else if (name == "pads") {
                    padsTable = true;
                } else {
                    std::fprintf(stderr,
                                 "brivon-bench: the tables are main, erase, slow and pads, not \"%s\"\n",
                                 name.c_str());
                    return 2;
                }
            }
        } else if (arg == "--erase-ms") {
            eraseMs = ParseList(value);
        } else if (arg == "--pads") {
            padCounts = ParseList(value);
        } else if (arg == "--slow-ms") {
            slowMs = ParseList(value);
        } else if (arg == "--slow-kib") {
            const std::vector<uint64_t> kib = ParseList(value);
            slowKib = kib.size() == 1 && kib[0] >= 1 && kib[0] <= 1024 ? static_cast<uint32_t>(kib[0]) : 0;
            if (slowKib == 0) {
                std::fprintf(stderr, "brivon-bench: --slow-kib wants one size from 1 to 1024\n");
                return 2;
            }
        } else if (arg == "--latency-us") {
            latencies = ParseList(value);
        } else if (arg == "--size-kib") {
            sizesKib = ParseList(value);
        } else if (arg == "--chip") {
            chipId = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
        } else {
            std::fprintf(stderr, "brivon-bench: unknown option %s\n", arg.c_str());
            return 2;
        }
        if (latencies.empty() || sizesKib.empty() || eraseMs.empty() || padCounts.empty() || slowMs.empty()) {
            std::fprintf(stderr, "brivon-bench: %s wants numbers separated by commas\n", arg.c_str());
            return 2;
        }
    }
    for (uint64_t kib : sizesKib) {
        if (kib == 0 || kib > 16 * 1024) {
            std::fprintf(stderr, "brivon-bench: image sizes run from 1 to 16384 KiB\n");
            return 2;
        }
    }
    for (uint64_t ms : eraseMs) {
        if (ms > 60'000) {
            std::fprintf(stderr, "brivon-bench: erases take from 0 to 60000 ms\n");
            return 2;
        }
    }
    for (uint64_t ms : slowMs) {
        if (ms == 0 || ms > 1000) {
            std::fprintf(stderr, "brivon-bench: slow latencies run from 1 to 1000 ms\n");
            return 2;
        }
    }
    for (uint64_t ms : slowMs) {
        if (ms == 0 || ms > 1000) {
            std::fprintf(stderr, "brivon-bench: slow latencies run from 1 to 1000 ms\n");
            return 2;
        }
    }
    for (uint64_t pads : padCounts) {
        if (pads == 0 || pads > 16) {
            std::fprintf(stderr, "brivon-bench: from 1 to 16 pads at once\n");
            return 2;
        }
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    if (arrivalSpinUs > 0) {
        std::printf(
            "Answers arrive watched: the simulated gamepad's reader watches the clock for the last %" PRIu64
            " µs before an answer is due; that CPU is the simulation's and is left out of the CPU "
            "columns.\n\n",
            arrivalSpinUs);
    } else {
        std::printf(
            "Answers arrive slept: the reader sleeps until an answer is due and wakes as late as the "
            "machine's timers allow.\n\n");
    }
    if (mainTable) {
        PrintHead(
            "| family | image | latency | exchanges | wall s | floor s | wall/floor | CPU s | CPU % | slept "
            "s | "
            "CPU % in answer waits | bare wait CPU % | answer read late µs | bare wait late µs | answer to "
            "next request µs | wall/(floor + lateness) |",
            "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    }
    int failures = 0;
    struct PerChunk {
        Family family;
        uint32_t bytes;
        double toolUs;
        double modelUs;
        int progressMoves;
    };
    std::vector<PerChunk> perChunk;
    for (Family family : mainTable ? families : std::vector<Family>{}) {
        for (uint64_t kib : sizesKib) {
            for (uint64_t latency : latencies) {
                const Row row{family, static_cast<uint32_t>(kib * 1024u), latency};
                const Result r = RunRow(row, chipId, probe, arrivalSpinUs, dir);
                if (!r.ok) {
                    ++failures;
                    std::printf("| %s | %s | %s | failed: %s |\n", FamilyName(family),
                                SizeName(row.imageBytes).c_str(), LatencyName(latency).c_str(),
                                r.failure.c_str());
                    std::fflush(stdout);
                    continue;
                }
                const double wall = static_cast<double>(r.wallUs) / 1e6;
                const double cpu = static_cast<double>(r.cpuUs) / 1e6;
                const double floorS = static_cast<double>(r.floorUs) / 1e6;
                char ratio[32] = "–";
                if (r.floorUs > 0) std::snprintf(ratio, sizeof ratio, "%.3f", wall / floorS);
                const auto percent = [](uint64_t part, uint64_t whole) {
                    std::string text = "–";
                    if (whole > 0) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, "%.1f",
                                      100.0 * static_cast<double>(part) / static_cast<double>(whole));
                        text = buf;
                    }
                    return text;
                };
                // At zero latency no read waits: the answer is there when the read begins.
                const std::string readCpu = latency > 0 ? percent(r.readCpuUs, r.readWallUs) : "–";
                char machineCpu[32] = "–";
                char machineLate[32] = "–";
                char machineRatio[32] = "–";
                if (latency > 0 && probe) {
                    std::snprintf(machineCpu, sizeof machineCpu, "%.1f", r.machineCpuPercent);
                    std::snprintf(machineLate, sizeof machineLate, "%.1f", r.machineLateUs);
                    // Where answers are slept for, every exchange pays the machine's lateness; where
                    // they are watched for, only on a machine too busy to keep the watcher running.
                    std::snprintf(machineRatio, sizeof machineRatio, "%s",
                                  Ratio(r.wallUs, r.floorUs + LatenessUs(r.latencyExchanges, r)).c_str());
                }
                std::printf("| %s | %s | %s | %" PRIu64
                            " | %.3f | %.3f | %s | %.3f | %.1f | %.3f | %s | %s | %.1f | %s | %.1f | %s |\n",
                            FamilyName(family), SizeName(row.imageBytes).c_str(),
                            LatencyName(latency).c_str(), r.latencyExchanges, wall, floorS, ratio, cpu,
                            100.0 * cpu / wall, static_cast<double>(r.sleptUs) / 1e6, readCpu.c_str(),
                            machineCpu, r.meanLateUs, machineLate, r.meanTurnaroundUs, machineRatio);
                std::fflush(stdout);
                if (latency == 0) {
                    // CPU outside the fixed waits, per chunk: the tool and the simulated HID system,
                    // then the simulated bootloader's share, replayed on its own.
                    const double chunks = static_cast<double>(r.chunks);
                    perChunk.push_back(
                        {family, row.imageBytes,
                         static_cast<double>(r.cpuUs - std::min(r.cpuUs, r.modelCpuUs)) / chunks,
                         static_cast<double>(r.modelCpuUs) / chunks, r.progressMoves});
                }
            }
        }
    }
    if (!perChunk.empty()) {
        std::printf("\nCPU per chunk at zero latency (flash chunk 46 bytes, packet piece 32 bytes):\n\n");
        PrintHead(
            "| family | image | tool + HID system µs/chunk | simulated bootloader µs/chunk | progress moves "
            "|",
            "|---|---|---:|---:|---:|");
        for (const PerChunk& p : perChunk) {
            std::printf("| %s | %s | %.2f | %.2f | %d |\n", FamilyName(p.family), SizeName(p.bytes).c_str(),
                        p.toolUs, p.modelUs, p.progressMoves);
        }
    }
    if (mainTable && std::find(families.begin(), families.end(), Family::Packet) != families.end()) {
        const FileReadCost read = MeasureFileReads(dir);
        std::printf(
            "\nPacket image read from the file (1 MiB, CPU per 32-byte piece): piece by piece %.3f µs, "
            "whole image at once %.3f µs\n",
            read.perPieceUs, read.wholeImagePerPieceUs);
    }
    if (eraseTable) {
        failures += PrintEraseTable({64, 256}, eraseMs, chipId, arrivalSpinUs, dir);
    }
    if (slowTable) {
        failures += PrintSlowTable(families, slowMs, slowKib, chipId, probe, arrivalSpinUs, dir);
    }
    if (padsTable) {
        failures += PrintPadsTable(families, padCounts, chipId, arrivalSpinUs, dir);
    }
    return failures == 0 ? 0 : 1;
}
