// What the fuzz targets share: a whole tool on the simulated HID system and the virtual clock
// (as in the test suite), a firmware file rewritten for every input, a byte stream that hands
// out the fuzzer's choices, and a check that stops the run the way a sanitizer finding does.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/Harness.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::fuzz {

using Bytes = std::vector<uint8_t>;

// A broken guarantee is a finding: print it and abort so that libFuzzer keeps the input.
#define BRIVON_FUZZ_CHECK(cond)                                                                \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "guarantee broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A file of this process's own in the temporary directory, rewritten for every input.
inline const std::string& ScratchFile() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("brivon-fuzz-" + std::to_string(getpid()) + ".dat"))
            .string();
    return path;
}

inline std::string WriteScratch(const uint8_t* data, size_t size) {
    const std::string& path = ScratchFile();
    if (!fwgen::WriteBytes(path, Bytes(data, data + size))) std::abort();
    return path;
}

// Hands out the fuzzer's bytes; zeros once they run out.
class ByteStream {
  public:
    ByteStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next `n` bytes, shorter at the end of the input.
    Bytes Take(size_t n) {
        const size_t k = std::min(n, m_size - std::min(m_pos, m_size));
        Bytes out(m_data + m_pos, m_data + m_pos + k);
        m_pos += k;
        return out;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Wraps a simulated bootloader and, for every report the tool writes, lets the fuzzer decide
// what the tool reads back: the true answers, none, invented ones, corrupted or repeated ones.
class FuzzedPeer final : public sim::ISimDeviceModel {
  public:
    FuzzedPeer(std::shared_ptr<sim::ISimDeviceModel> inner, ByteStream& stream)
        : m_inner(std::move(inner)), m_stream(stream) {}

    void OnOutputReport(const sim::Report& report, std::vector<sim::Report>& answers) override {
        std::vector<sim::Report> real;
        m_inner->OnOutputReport(report, real);
        if (m_stream.Empty()) {  // out of choices: the device behaves from here on
            answers.insert(answers.end(), real.begin(), real.end());
            return;
        }
        const uint8_t op = m_stream.Byte();
        switch (op % 6) {
            case 0:
                answers.insert(answers.end(), real.begin(), real.end());
                break;
            case 1:
                break;  // the answer is lost
            case 2:
                answers.push_back(Invented());
                break;
            case 3:
                answers.push_back(Invented());
                answers.insert(answers.end(), real.begin(), real.end());
                break;
            case 4: {
                const uint8_t at = m_stream.Byte();
                const uint8_t mask = m_stream.Byte();
                for (sim::Report r : real) {
                    r[1 + at % (kHidReportSize - 1)] ^= mask;
                    answers.push_back(r);
                }
                break;
            }
            default:
                answers.insert(answers.end(), real.begin(), real.end());
                answers.insert(answers.end(), real.begin(), real.end());
                break;
        }
    }

  private:
    sim::Report Invented() {
        sim::Report r{};
        const Bytes bytes = m_stream.Take(kHidReportSize - 1);
        std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
        return r;
    }

    std::shared_ptr<sim::ISimDeviceModel> m_inner;
    ByteStream& m_stream;
};

// Trace lines go nowhere: a fuzz run writes millions of them.
class NullTrace final : public ITraceSink {
  public:
    void Write(const std::string&) override {}
};

}  // namespace brivon::fuzz
