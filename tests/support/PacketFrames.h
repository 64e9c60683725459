// Packet frames as they go over the wire, built here independently of the tool: the reports a
// packet device sends, and the frames the tool is expected to write (length byte first). And the
// dialog started on a packet pad.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "common/Bytes.h"
#include "sim/SimPacketDevice.h"
#include "support/Harness.h"

namespace brivon::test {

// Puts a packet pad at kPadPath (its bootloader wrapped by `hook` when given) and starts the
// dialog, which reads the pad's version. The pad's bootloader.
inline std::shared_ptr<sim::SimPacketDevice> StartOnPacketPad(Harness& h, uint32_t typeWord = kBootTypeWord,
                                                              uint32_t version = 300,
                                                              HookedModel::Hook hook = {}) {
    auto device = h.AddPacketPad(typeWord, version, PadPlug().Hooked(std::move(hook)));
    h.Start();
    return device;
}

// An input report carrying `frame` behind its length byte.
inline sim::Report InputReport(const Bytes& frame) {
    sim::Report rep{};
    rep[1] = static_cast<uint8_t>(frame.size());
    std::copy(frame.begin(), frame.end(), rep.begin() + 2);
    return rep;
}
// The device's version report.
inline sim::Report VersionReport(uint32_t word) {
    Bytes frame = {0x00, 0x16, 0x07, 0x00, 0x04, 0x04, 0x00, 0, 0, 0, 0};
    PutLe32(frame, 7, word);
    return InputReport(frame);
}
inline sim::Report CodeReport(uint8_t code) {
    return InputReport({0x00, 0x16, 0x01, 0x00, code});
}

// What the tool handed to WriteHid for a report: the length byte N and the N frame bytes behind
// report id 0. What the report holds behind them carries no meaning.
inline Bytes LengthAndFrame(const sim::Report& report) {
    return Bytes(report.begin() + 1, report.begin() + 2 + report[1]);
}
inline std::vector<Bytes> LengthAndFrames(const std::vector<sim::Report>& reports) {
    std::vector<Bytes> out;
    for (const sim::Report& r : reports) out.push_back(LengthAndFrame(r));
    return out;
}

// Frames the tool sends, as handed to WriteHid (length byte first).
inline Bytes UpdateRequestReport() {
    return {0x05, 0x00, 0x1A, 0x01, 0x00, 0x00};
}
inline Bytes RetryReport() {
    return {0x05, 0x00, 0x1D, 0x01, 0x00, 0x00};
}
inline Bytes FinishReport() {
    return {0x05, 0x00, 0x16, 0x01, 0x00, 0x02};
}
inline Bytes VersionRequestReport() {
    return {0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
}
inline Bytes StartBlockReport(uint32_t version, uint32_t start, uint32_t size) {
    // Made at its full size and filled in: growing a short vector trips the release build's
    // bounds warning once the test that calls this is inlined.
    Bytes r(8 + 28, 0);  // header, then the block; its last 16 bytes are zero
    const uint8_t header[] = {0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00};
    std::copy(std::begin(header), std::end(header), r.begin());
    PutLe32(r, 8, version);
    PutLe32(r, 12, start);
    PutLe32(r, 16, size);
    return r;
}
// A data packet of at most 32 bytes (one report).
inline Bytes DataReport(const Bytes& piece) {
    const auto n = static_cast<uint8_t>(piece.size());
    Bytes r(8 + piece.size(), 0);
    r[0] = static_cast<uint8_t>(n + 7);
    r[2] = 0x16;
    r[3] = static_cast<uint8_t>(n + 3);
    r[6] = n;
    std::copy(piece.begin(), piece.end(), r.begin() + 8);
    return r;
}

// The reports written, length byte and frame each, are exactly `expected`, in order; each one that
// differs is shown in hex.
inline void ExpectReports(const std::vector<Bytes>& sent, const std::vector<Bytes>& expected) {
    ASSERT_EQ(sent.size(), expected.size()) << "reports written";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent[i], expected[i])
            << "report " << i << "\n  sent:     " << Hex(sent[i].data(), sent[i].size())
            << "\n  expected: " << Hex(expected[i].data(), expected[i].size());
    }
}

}  // namespace brivon::test
