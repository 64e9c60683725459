// What every table of brivon-bench stands on: one complete update of a simulated pad on the real
// clock (RunRow), the exchanges it made counted against the device's floor, the CPU clocks, and
// the figures as the tables print them. Each table is measured in a file of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"

namespace brivon::bench {

inline constexpr const char* kPadPath = "/dev/hidraw-bench";
inline constexpr uint16_t kVendor = 0x3A7E;
inline constexpr uint16_t kFlashProduct = 0x3208;
inline constexpr uint16_t kPacketProduct = 0x5750;
inline constexpr uint32_t kPacketPiece = 32;
inline constexpr uint32_t kDeviceVersion = 300;
inline constexpr uint16_t kFileVersion = 310;
// How long before an answer is due the simulated gamepad's reader stops sleeping and watches the
// clock (--arrival watched): more than a busy virtual machine's wake-up lateness.
inline constexpr uint64_t kWatchedArrivalUs = 300;

// Microseconds of this process's CPU time, of the calling thread's, and of the wall clock.
uint64_t ProcessCpuUs();
uint64_t ThreadCpuUs();
uint64_t WallUs();

enum class Family { Flash, Packet };

struct Row {
    Family family = Family::Flash;
    uint32_t imageBytes = 0;
    uint64_t latencyUs = 0;
    uint32_t eraseMs = 0;  // how long the simulated flash chip takes for an erase
};

// What an updater that always sleeps this long after an erase request cannot beat.
inline constexpr uint64_t kFixedEraseWaitUs = 1'000'000;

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

ExchangeCount CountExchanges(Family family, uint64_t latencyUs, uint64_t eraseUs,
                             const std::vector<sim::TranscriptEntry>& transcript);

// Whether the device holds `image` with the file's version where the chip keeps it.
bool ImageLanded(const sim::SimFlashDevice* flash, const sim::SimPacketDevice* packet,
                 const std::vector<uint8_t>& image);

// One complete update of `row` through the dialog controller, as a front end drives it (a click,
// the file dialog answered with the benchmark's file, every box with OK), measured. A wake-up
// probe runs beside it when `probeWakeUps`; the simulated pad watches the clock for the last
// `arrivalSpinUs` before each answer. The firmware file is written to `dir`.
Result RunRow(const Row& row, uint32_t chipId, bool probeWakeUps, uint64_t arrivalSpinUs,
              const std::filesystem::path& dir);

// ---- the figures as the tables print them ----
const char* FamilyName(Family f);
std::string SizeName(uint32_t bytes);
std::string LatencyName(uint64_t us);
// A table's head: its column names and the line under them.
void PrintHead(const char* columns, const char* rule);
// The machine's wake-up lateness (the probe's) over `exchanges` of a row.
uint64_t LatenessUs(uint64_t exchanges, const Result& r);
std::string Ratio(uint64_t part, uint64_t whole);
double Seconds(uint64_t us);
std::string FormatSeconds(uint64_t us);
std::string FormatFixed(double value);

// ---- the tables: each prints itself and returns how many of its rows failed ----
int PrintMainTable(const std::vector<Family>& families, const std::vector<uint64_t>& sizesKib,
                   const std::vector<uint64_t>& latencies, uint32_t chipId, bool probe,
                   uint64_t arrivalSpinUs, const std::filesystem::path& dir);
int PrintEraseTable(const std::vector<uint64_t>& sizesKib, const std::vector<uint64_t>& eraseMs,
                    uint32_t chipId, uint64_t arrivalSpinUs, const std::filesystem::path& dir);
int PrintSlowTable(const std::vector<Family>& families, const std::vector<uint64_t>& latenciesMs,
                   uint32_t imageKib, uint32_t chipId, bool probe, uint64_t arrivalSpinUs,
                   const std::filesystem::path& dir);
int PrintPadsTable(const std::vector<Family>& families, const std::vector<uint64_t>& padCounts,
                   uint32_t chipId, uint64_t arrivalSpinUs, const std::filesystem::path& dir);

}  // namespace brivon::bench
