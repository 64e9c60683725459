/*
 * Runs one flash update for each pair of image size and erase time at 1 ms latency and prints two
 * Markdown tables from those runs. The first is written row by row as the runs finish and leaves
 * the verification phase out. Successful results are kept, and the second table is built from them
 * without running anything again. A failed run gets a short row and is counted without stopping
 * the others; that count is the return value.
 */
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "bench/BenchRun.h"

namespace brivon::bench {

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
            // The product is formed in 64 bits and then cut to 32, so a size has to stay below 4
            // GiB: 1024 KiB becomes 1048576 bytes.
            const Row row{Family::Flash, static_cast<uint32_t>(kib * 1024u), kLatencyUs,
                          static_cast<uint32_t>(ms)};
            // The probe is always on here, because the lateness columns of both tables need the
            // machine's measured wait.
            const Result r = RunRow(row, chipId, true, arrivalSpinUs, dir);
            if (!r.ok) {
                ++failures;
                std::printf("| %s | %" PRIu64 " ms | failed: %s |\n", SizeName(row.imageBytes).c_str(), ms,
                            r.failure.c_str());
                std::fflush(stdout);
                continue;
            }
            // The run's count includes the read-back, which this table leaves out: 1500 exchanges
            // with 500 verify reads leave 1000. The lateness added to the floor below must use
            // this same reduced count.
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
        // One latency per read is the least the read-back can take: 1000 reads at 1000 µs give a
        // floor of 1 s.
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

}  // namespace brivon::bench
