#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "ports/FileAccess.h"

namespace brivon {

std::FILE* OpenRegularFile(const std::string& path) {
    // Windows opens files by wide path; std::filesystem converts from UTF-8. A device opens (CON,
    // NUL, a serial port) but its reads would wait for the keyboard or never end, so what was
    // opened is refused unless it is a regular file, as on POSIX systems.
    const std::filesystem::path wide(std::u8string(path.begin(), path.end()));
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    struct _stat64 st {};
    if (file != nullptr && (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(file);
        errno = ENODEV;
        return nullptr;
    }
    return file;
}

int64_t FileTell(std::FILE* file) {
    return _ftelli64(file);
}

bool FileSeek(std::FILE* file, int64_t offset, int whence) {
    return _fseeki64(file, offset, whence) == 0;
}

}  // namespace brivon
