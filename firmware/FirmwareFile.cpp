/*
 * Holds at most one C stdio stream for reading and turns its errors into return values. Open drops
 * the previous stream first, and the other calls report failure while none is open.
 */
#include "firmware/FirmwareFile.h"

#include <cstdint>

#include "ports/FileAccess.h"

namespace brivon {

bool CFirmwareFile::Open(const std::string& path) {
    Close();
    m_pFile = OpenRegularFile(path);
    return m_pFile != nullptr;
}

void CFirmwareFile::Close() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int64_t CFirmwareFile::GetLength() {
    if (m_pFile == nullptr) {
        return -1;
    }
    const int64_t here = FileTell(m_pFile);
    if (here < 0 || !FileSeek(m_pFile, 0, SEEK_END)) {
        return -1;
    }
    const int64_t length = FileTell(m_pFile);
    // Puts the position back, so asking for the length does not disturb a read in progress.
    FileSeek(m_pFile, here, SEEK_SET);
    return length;
}

bool CFirmwareFile::Seek(uint64_t offset) {
    // The platform seek takes a signed offset, so a larger value would turn negative in the cast.
    if (m_pFile == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    return FileSeek(m_pFile, static_cast<int64_t>(offset), SEEK_SET);
}

int32_t CFirmwareFile::Read(void* buffer, uint32_t count) {
    if (m_pFile == nullptr) {
        return -1;
    }
    const size_t got = std::fread(buffer, 1, count, m_pFile);
    // A short count alone is just the end of the file; only the error flag makes it a failure,
    // cleared here so that it cannot spoil the next read.
    if (got < count && std::ferror(m_pFile)) {
        std::clearerr(m_pFile);
        return -1;
    }
    return static_cast<int32_t>(got);
}

}  // namespace brivon
