// The firmware file while it is read: open for reading, seek from the start, read.
// Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace brivon {

class CFirmwareFile {
  public:
    CFirmwareFile() = default;
    ~CFirmwareFile() { Close(); }
    CFirmwareFile(const CFirmwareFile&) = delete;
    CFirmwareFile& operator=(const CFirmwareFile&) = delete;

    // Opens an existing regular file for reading, without blocking on anything else (a FIFO, a
    // device), which is refused. Whether it is open (if not, errno says why). Closes a file opened
    // before.
    bool Open(const std::string& path);
    // Harmless when nothing is open.
    void Close();
    bool IsOpen() const { return m_pFile != nullptr; }

    // Length in bytes, -1 when it cannot be had.
    int64_t GetLength();
    // Moves to `offset` bytes from the start; whether it did.
    bool Seek(uint64_t offset);
    // Reads up to `count` bytes; the number read (0 at the end of the file), -1 on a read error.
    int32_t Read(void* buffer, uint32_t count);

  private:
    std::FILE* m_pFile = nullptr;
};

}  // namespace brivon
