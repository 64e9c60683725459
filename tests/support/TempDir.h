// A directory of its own for a test's files, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {

class TempDir {
  public:
    TempDir() {
        // A fresh name until one is created by this call (create_directory is false for an
        // existing one): the same on POSIX and Windows.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device seed;
        std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("brivon-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) m_path = candidate;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

    // Writes `bytes` as the file `name` and returns its full path ("" when it could not be written).
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = File(name);
        return fwgen::WriteBytes(path, bytes) ? path : std::string();
    }
    // A firmware file made of `sections`.
    std::string WriteFirmware(const std::string& name,
                              const std::vector<fwgen::SectionPlan>& sections) const {
        return Write(name, fwgen::BuildFirmwareFile(sections));
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace brivon::test
