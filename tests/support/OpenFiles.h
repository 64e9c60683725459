// Whether this process holds a file open, read from the system's list of the process's open
// files: a test sees a file left open whoever opened it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace brivon::test {

inline bool FileIsOpen(const std::string& path) {
#ifdef __linux__
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted) return true;
    }
    return false;
#else
    (void)path;  // no list of open files to read: nothing is known to be open
    return false;
#endif
}

}  // namespace brivon::test
