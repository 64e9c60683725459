#include "firmware/FirmwareFile.h"

#include <cerrno>

#ifdef _WIN32
#include <sys/stat.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brivon {
namespace {

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
    // Windows opens files by wide path; std::filesystem converts from UTF-8. Only a file on a disk
    // is firmware: a device opens (CON, NUL, a serial port) but its reads would wait for the
    // keyboard or never end, so what was opened is refused unless it is a regular file (errno
    // ENODEV), as on POSIX systems.
    const std::filesystem::path wide(std::u8string(path.begin(), path.end()));
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    struct _stat64 st {};
    if (file != nullptr && (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(file);
        errno = ENODEV;
        return nullptr;
    }
    return file;
#else
    // Only a regular file is firmware. A FIFO would block the open until a writer came, a device
    // (/dev/zero) would read without end: opened without blocking, anything else is refused
    // (errno EISDIR for a directory, ENODEV otherwise) before a byte is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

}  // namespace

bool CFirmwareFile::Open(const std::string& path) {
    Close();
    m_pFile = OpenForReading(path);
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
#ifdef _WIN32
    const int64_t here = _ftelli64(m_pFile);
    if (here < 0 || _fseeki64(m_pFile, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = _ftelli64(m_pFile);
    _fseeki64(m_pFile, here, SEEK_SET);
#else
    const off_t here = ftello(m_pFile);
    if (here < 0 || fseeko(m_pFile, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = ftello(m_pFile);
    fseeko(m_pFile, here, SEEK_SET);
#endif
    return length;
}

bool CFirmwareFile::Seek(uint64_t offset) {
    if (m_pFile == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(m_pFile, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko(m_pFile, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

int32_t CFirmwareFile::Read(void* buffer, uint32_t count) {
    if (m_pFile == nullptr) {
        return -1;
    }
    const size_t got = std::fread(buffer, 1, count, m_pFile);
    if (got < count && std::ferror(m_pFile)) {
        std::clearerr(m_pFile);
        return -1;
    }
    return static_cast<int32_t>(got);
}

}  // namespace brivon
