// The pads table: several simulated pads on one simulated HID system, updated at once by one
// engine each, every engine on its own worker, as the command-line tool's update --all does.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

#include "bench/BenchRun.h"
#include "ports/Clock.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::bench {
namespace {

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
        // The time is taken before anything else, so that no later work in this callback counts as
        // update time.
        endedUs = WallUs();
        upgraded = outcome.kind == OutcomeKind::Upgraded;
    }

    // Atomic because the engine runs its update on a worker while RunPads reads both values from
    // its own thread. A pad that never reports its end keeps 0 and false.
    std::atomic<uint64_t> endedUs{0};
    std::atomic<bool> upgraded{false};

  private:
    std::string m_file;
};

// An empty failure means that all pads were updated. After an early failure wallUs can be empty,
// so a caller has to check failure before taking the slowest or fastest pad.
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
    // Only the vector of the family under test is filled; its index i then matches paths[i], and
    // the other vector stays empty.
    std::vector<std::shared_ptr<sim::SimFlashDevice>> flash;
    std::vector<std::shared_ptr<sim::SimPacketDevice>> packet;
    std::vector<std::string> paths;
    uint32_t startAddress = 0x08004000;
    for (int i = 0; i < pads; ++i) {
        paths.push_back(std::string(kPadPath) + "-" + std::to_string(i));
        if (family == Family::Flash) {
            flash.push_back(std::make_shared<sim::SimFlashDevice>(chipId, kDeviceVersion));
            // All flash pads share one chip id, so the last pad's base address serves for the one
            // file they are all updated from. Packet pads keep the default above.
            startAddress = flash.back()->Map().flashBase;
            system.AddDevice(paths.back(), kVendor, kFlashProduct, flash.back());
        } else {
            packet.push_back(std::make_shared<sim::SimPacketDevice>(
                sim::SimPacketDevice::TypeWord(0x0001, 0, 1), kDeviceVersion));
            system.AddDevice(paths.back(), kVendor, kPacketProduct, packet.back());
        }
        system.SetFaults(paths.back(), faults);
    }
    // The size is mixed into the seed, so images of different sizes get different patterns: 262144
    // bytes give 262144 ^ 0xA5 = 262309.
    const std::vector<uint8_t> image = fwgen::PatternImage(imageBytes, imageBytes ^ 0xA5);
    // The name depends on the size alone, so two runs of one size in the same directory must
    // follow one another, as PrintPadsTable makes them do.
    const std::string file = (dir / ("bench-pads-" + std::to_string(imageBytes) + ".dat")).string();
    if (!fwgen::WriteBytes(file, fwgen::BuildFirmwareFile(
                                     {fwgen::MakeSection(kFileVersion, 0, startAddress, chipId, image)}))) {
        res.failure = "cannot write " + file;
        return res;
    }

    // Observers are declared before the engines, and the system before both, because each engine
    // refers to them and locals are destroyed in reverse order. Holding them by pointer keeps an
    // observer's address fixed while the vector grows.
    std::vector<std::unique_ptr<BenchObserver>> observers;
    std::vector<std::unique_ptr<CUpdateEngine>> engines;
    // Each pad is detected, queried and opened before the first update starts, so this preparation
    // is in neither the wall times nor the CPU figure.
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
        // Drops what detection, version query and opening recorded, leaving only the update's own
        // exchanges for CountExchanges.
        system.ClearTranscript(path);
    }

    std::vector<uint64_t> startedUs(engines.size());
    const uint64_t cpu0 = ProcessCpuUs();
    const uint64_t spin0 = system.ArrivalSpinCpuUs();
    for (size_t i = 0; i < engines.size(); ++i) {
        // Each pad has its own start time, so a pad started late in this loop is not charged for
        // the starts before it.
        startedUs[i] = WallUs();
        // A failed start does not leave the loop: the remaining pads still start, and the waits
        // below cover those already running.
        if (!engines[i]->StartUpdate()) res.failure = "no worker for " + paths[i];
    }
    // All workers must have finished before the CPU total, the transcripts, the observers and the
    // pads' contents are read.
    for (auto& engine : engines) engine->WaitForWorker();
    const uint64_t cpu = ProcessCpuUs() - cpu0;
    // Both figures are differences over the same stretch: 9000 µs of process CPU with 2000 µs of
    // watching leaves 7000. The minimum keeps the unsigned subtraction from wrapping when the
    // watching measures slightly more than the process.
    res.cpuUs = cpu - std::min(cpu, system.ArrivalSpinCpuUs() - spin0);

    for (size_t i = 0; i < engines.size(); ++i) {
        res.wallUs.push_back(observers[i]->endedUs - startedUs[i]);
        const ExchangeCount count = CountExchanges(family, latencyUs, 0, system.Transcript(paths[i]));
        res.exchanges += count.exchanges;
        // The null pointer tells ImageLanded which family to check, and the condition also avoids
        // indexing the vector left empty.
        const bool landed = ImageLanded(family == Family::Flash ? flash[i].get() : nullptr,
                                        family == Family::Packet ? packet[i].get() : nullptr, image);
        // The engine's own verdict is not enough; the image must also be in the simulated pad. The
        // first failure found is the one kept.
        if (res.failure.empty() && (!observers[i]->upgraded || !landed)) {
            res.failure = paths[i] + ": the update did not complete with the file's image";
        }
    }
    std::filesystem::remove(file);
    return res;
}

}  // namespace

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
        // Reset for each family, so that flash and packet pads are compared only with a single pad
        // of their own kind.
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
            // The count 1 has to come before the larger ones, since rows printed earlier have only
            // 0 to compare with. If one pad takes 2.0 s and the slowest of four 2.1 s, the ratio
            // is 1.05.
            if (pads == 1) aloneUs = slowest;
            // CPU and exchanges are both totals over the pads: 600000 µs over 20000 exchanges is
            // 30.00 µs each. Without exchanges the column shows 0.00 instead of dividing by zero.
            std::printf(
                "| %s | %" PRIu64 " | %" PRIu64 " | %.3f | %.3f | %s | %.2f |\n", FamilyName(family), pads,
                r.exchanges, Seconds(slowest), Seconds(fastest), Ratio(slowest, aloneUs).c_str(),
                r.exchanges > 0 ? static_cast<double>(r.cpuUs) / static_cast<double>(r.exchanges) : 0.0);
            std::fflush(stdout);
        }
    }
    return failures;
}

}  // namespace brivon::bench
