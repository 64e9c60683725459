// A whole tool with a simulated packet device plugged in, firmware files in a
// directory of their own, and helpers to read what went over the wire.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "sim/SimPacketDevice.h"
#include "support/Harness.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kPadPath = "pad";
// Firmware type 1 (boot mode) of a family without a minimum version.
inline constexpr uint32_t kBootTypeWord = sim::SimPacketDevice::TypeWord(0x0001, 0, 1);

// Wraps a device model and lets a test act after every report the device took: add answers,
// change files, count. `hook` gets the report, the answers so far and the report's number (1 = first).
class HookedModel final : public sim::ISimDeviceModel {
  public:
    using Hook = std::function<void(const sim::Report&, std::vector<sim::Report>&, int)>;
    HookedModel(std::shared_ptr<sim::ISimDeviceModel> inner, Hook hook)
        : m_inner(std::move(inner)), m_hook(std::move(hook)) {}
    void OnOutputReport(const sim::Report& report, std::vector<sim::Report>& answers) override {
        m_inner->OnOutputReport(report, answers);
        m_hook(report, answers, ++m_count);
    }

  private:
    std::shared_ptr<sim::ISimDeviceModel> m_inner;
    Hook m_hook;
    int m_count = 0;
};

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

struct PacketBench {
    // Adds the device (with `hook` around it when given) and starts the dialog, which reads the
    // device's version.
    explicit PacketBench(uint32_t typeWord = kBootTypeWord, uint32_t version = 300,
                         HookedModel::Hook hook = {})
        : dev(std::make_shared<sim::SimPacketDevice>(typeWord, version)) {
        std::shared_ptr<sim::ISimDeviceModel> model = dev;
        if (hook) model = std::make_shared<HookedModel>(dev, std::move(hook));
        h.hid.AddDevice(kPadPath, 0x0483, 0x5750, model);
        h.Start();
    }

    // A firmware file with one section holding `image`, and `trailing` bytes behind it.
    std::string Firmware(const Bytes& image, uint16_t version = 100, uint16_t beta = 0, size_t trailing = 0) {
        Bytes file = fwgen::BuildFirmwareFile({fwgen::MakeSection(version, beta, 0x08004000, 0, image)});
        const Bytes after = fwgen::PatternImage(trailing, 99);
        file.insert(file.end(), after.begin(), after.end());
        return dir.Write("fw" + std::to_string(++files) + ".dat", file);
    }

    // Chooses `path` in the file dialog, clicks the update button and waits for the worker; the
    // transcript, the traces and the progress history then hold this update only.
    void Update(const std::string& path) {
        h.hid.ClearTranscript(kPadPath);
        h.trace.Clear();
        progressBefore = h.window.ProgressHistory().size();
        boxesBefore = h.window.Boxes().size();
        startMs = h.clock.NowMs();
        if (!path.empty()) {
            h.window.ChooseFile(path);
        } else {
            h.window.CancelFileDialog();
        }
        h.ClickAndWait();
    }

    // Every report the tool wrote since the last Update: the length byte and the frame bytes.
    std::vector<Bytes> Written() const {
        std::vector<Bytes> out;
        for (const sim::Report& r : h.hid.Written(kPadPath)) {
            out.emplace_back(r.begin() + 1, r.begin() + 2 + r[1]);
        }
        return out;
    }
    std::vector<int> Progress() const {
        const auto all = h.window.ProgressHistory();
        return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(progressBefore), all.end());
    }
    std::vector<ShownBox> Boxes() const {
        const auto all = h.window.Boxes();
        return std::vector<ShownBox>(all.begin() + static_cast<std::ptrdiff_t>(boxesBefore), all.end());
    }
    uint64_t ElapsedMs() const { return h.clock.NowMs() - startMs; }

    Harness h;
    TempDir dir;
    std::shared_ptr<sim::SimPacketDevice> dev;
    int files = 0;
    size_t progressBefore = 0;
    size_t boxesBefore = 0;
    uint64_t startMs = 0;
};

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
    // Made at its full size (resizing trips the release build's bounds warning): the 8 header
    // bytes, then the block, whose last 16 bytes are zero.
    Bytes r(8 + 28, 0);
    const uint8_t header[8] = {0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00};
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

}  // namespace brivon::test
