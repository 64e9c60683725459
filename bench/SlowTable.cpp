#include <cinttypes>
#include <cstdio>

#include "bench/BenchRun.h"

namespace brivon::bench {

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

}  // namespace brivon::bench
