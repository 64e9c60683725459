// One complete update of a simulated pad on the real clock, measured: the dialog controller driven
// as a front end drives it, its sleeps and report reads metered, a probe of the machine's wake-up
// lateness beside it, and the exchanged frames counted against the device's floor.
#include "bench/BenchRun.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/UpdateDlg.h"
#include "flash/FlashProtocol.h"
#include "packet/PacketProtocol.h"
#include "ports/Clock.h"
#include "ports/DialogWindow.h"
#include "ports/ForwardingHidSystem.h"
#include "ports/HidSystem.h"
#include "ports/UiLanguage.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::bench {
namespace {

// Reads one of the system's CPU-time clocks, in microseconds. The time structure is the one
// clock_gettime takes.
template <typename Time>
uint64_t ReadCpuClock(int (*get)(clockid_t, Time*), clockid_t clock) {
    Time t{};
    get(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}
}  // namespace

uint64_t ProcessCpuUs() {
    return ReadCpuClock(&clock_gettime, CLOCK_PROCESS_CPUTIME_ID);
}
uint64_t ThreadCpuUs() {
    return ReadCpuClock(&clock_gettime, CLOCK_THREAD_CPUTIME_ID);
}
uint64_t WallUs() {
    return SystemClock().NowUs();
}

namespace {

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

uint32_t ChunksOf(Family family, uint32_t bytes) {
    const uint32_t piece = family == Family::Flash ? kFlashMaxData : kPacketPiece;
    return (bytes + piece - 1) / piece;
}

// A request that carries a part of the image: a flash chunk, a packet data piece.
bool IsImageRequest(Family family, const sim::Report& report) {
    if (family == Family::Flash) return sim::FlashRequestCommand(report) == FLASH_CMD_WRITE_IMAGE;
    const uint8_t* frame = report.data() + 1 + packet_report::kFrame;
    return frame[packet_frame::kHeaderByte] == 0x00 && frame[packet_frame::kType] == MSG_FIRMWARE &&
           frame[packet_frame::kBody + packet_body::kCode] == SET_FIRMWARE_DATA;
}

// The device's floor of `exchanges` answered exchanges, `erases` of them erases; and the floor of
// an updater that sleeps the fixed wait after each erase request instead of reading its answer.
uint64_t DeviceFloorUs(uint64_t exchanges, uint64_t erases, uint64_t latencyUs, uint64_t eraseUs) {
    return exchanges * latencyUs + erases * eraseUs;
}
uint64_t FixedWaitFloorUs(uint64_t exchanges, uint64_t erases, uint64_t latencyUs, uint64_t eraseUs) {
    return (exchanges - erases) * latencyUs + erases * std::max(kFixedEraseWaitUs, eraseUs + latencyUs);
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

}  // namespace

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

void PrintHead(const char* columns, const char* rule) {
    std::printf("%s\n%s\n", columns, rule);
    std::fflush(stdout);
}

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

}  // namespace brivon::bench
