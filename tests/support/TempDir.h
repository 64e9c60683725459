// A directory of its own for a test's files, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivon-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) m_path = buffer.data();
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
                              const std::vector<fwgen::SectionSpec>& sections) const {
        return Write(name, fwgen::BuildFirmwareFile(sections));
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace brivon::test
