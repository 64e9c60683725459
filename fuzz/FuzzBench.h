// What the fuzz targets share: the bench of the shared test-support library (tests/support: the
// update engine on the simulated HID system and the virtual clock, driven without a dialog), a
// firmware file rewritten for every input, a byte stream that hands out the fuzzer's choices, and
// a check that stops the run the way a sanitizer finding does.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "support/Harness.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::fuzz {

using Bytes = std::vector<uint8_t>;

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

// For every report the tool writes, lets the fuzzer decide what the tool reads back in place of
// the simulated bootloader's answers: those answers, none, invented ones, corrupted or repeated
// ones. A hook for a pad of the harness.
inline test::HookedModel::Hook FuzzedAnswers(ByteStream& stream) {
    return [&stream](const sim::Report&, std::vector<sim::Report>& answers, int) {
        if (stream.Empty()) return;  // out of choices: the device behaves from here on
        const std::vector<sim::Report> real = std::move(answers);
        answers.clear();
        const auto invented = [&stream] {
            sim::Report r{};
            const Bytes bytes = stream.Take(kHidReportSize - 1);
            std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
            return r;
        };
        switch (stream.Byte() % 6) {
            case 0:
                answers = real;
                break;
            case 1:
                break;  // the answer is lost
            case 2:
                answers.push_back(invented());
                break;
            case 3:
                answers.push_back(invented());
                answers.insert(answers.end(), real.begin(), real.end());
                break;
            case 4: {
                const uint8_t at = stream.Byte();
                const uint8_t mask = stream.Byte();
                for (sim::Report r : real) {
                    r[1 + at % (kHidReportSize - 1)] ^= mask;
                    answers.push_back(r);
                }
                break;
            }
            default:
                answers = real;
                answers.insert(answers.end(), real.begin(), real.end());
                break;
        }
    };
}

// Trace lines go nowhere: a fuzz run writes millions of them.
class NullTrace final : public ITraceSink {
  public:
    void Write(const std::string&) override {}
};

// An engine on the harness's pad, started as a front end starts it (it looked for the pad and
// read its version); trace lines go nowhere.
inline CUpdateEngine& StartQuietEngine(test::Harness& h) {
    static NullTrace quiet;
    SetTraceSink(&quiet);
    CUpdateEngine& engine = h.StartEngine();
    h.EngineFindsPad();
    return engine;
}

}  // namespace brivon::fuzz
