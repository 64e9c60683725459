// brivon-bench: complete updates, in this process, against the simulated bootloaders on the
// real clock, each answer arriving a fixed latency after its request (an erase's once the erase,
// of a set duration, is done). For every row it prints the wall time and CPU time of the update,
// the floor the device itself imposes (the erases' durations plus one latency per exchange,
// counted from the frames actually exchanged) and the ratio of the two. A tool that adds nothing
// measurable of its own stays close to a ratio of 1.
//
// Four tables, each measured in a file of its own (bench/MainTable.cpp, EraseTable.cpp,
// SlowTable.cpp, PadsTable.cpp) on one update at a time as bench/BenchRun.cpp runs and counts it:
// the main one drives the dialog controller exactly as a front end does (a click
// on the update button, the file dialog answered with the benchmark's firmware file, every
// message box with OK); the erase table does the same with erases that take their time, beside
// the floor of an updater that always sleeps 1000 ms after an erase request; the slow table with
// pads that answer 10 to 50 ms late, the image's writing and its read-back each against its own
// floor; the pads table updates several simulated pads at once, each by an engine on its own
// worker, as the command-line tool's update --all does.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchRun.h"

namespace brivon::bench {
namespace {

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
    int failures = 0;
    if (mainTable) {
        failures += PrintMainTable(families, sizesKib, latencies, chipId, probe, arrivalSpinUs, dir);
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
