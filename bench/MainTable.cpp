// The main table: complete updates of both families, of each image size at each answer latency,
// erases answered at once; the CPU per chunk at zero latency; and what reading a packet image
// from the file piece by piece would cost beside one read of the whole image.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "bench/BenchRun.h"
#include "firmware/FirmwareFile.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::bench {
namespace {

// What a packet update would pay for reading its image from the file piece by piece, as each data
// request comes in, against the one read of the whole image it makes: CPU per 32-byte piece, over
// a 1 MiB file.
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

}  // namespace

int PrintMainTable(const std::vector<Family>& families, const std::vector<uint64_t>& sizesKib,
                   const std::vector<uint64_t>& latencies, uint32_t chipId, bool probe,
                   uint64_t arrivalSpinUs, const std::filesystem::path& dir) {
    PrintHead(
        "| family | image | latency | exchanges | wall s | floor s | wall/floor | CPU s | CPU % | slept "
        "s | "
        "CPU % in answer waits | bare wait CPU % | answer read late µs | bare wait late µs | answer to "
        "next request µs | wall/(floor + lateness) |",
        "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    int failures = 0;
    struct PerChunk {
        Family family;
        uint32_t bytes;
        double toolUs;
        double modelUs;
        int progressMoves;
    };
    std::vector<PerChunk> perChunk;
    for (Family family : families) {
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
    if (std::find(families.begin(), families.end(), Family::Packet) != families.end()) {
        const FileReadCost read = MeasureFileReads(dir);
        std::printf(
            "\nPacket image read from the file (1 MiB, CPU per 32-byte piece): piece by piece %.3f µs, "
            "whole image at once %.3f µs\n",
            read.perPieceUs, read.wholeImagePerPieceUs);
    }
    return failures;
}

}  // namespace brivon::bench
