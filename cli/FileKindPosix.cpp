#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/FileKind.h"

namespace brivon::cli {
namespace {

FileKind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::Device;
    if (S_ISFIFO(st.st_mode)) return FileKind::Pipe;
    if (S_ISSOCK(st.st_mode)) return FileKind::Socket;
    return FileKind::Other;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? KindOf(st) : FileKind::Missing;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::FILE* OpenTranscriptOutput(const std::string& path, std::optional<Msg>& refusal) {
    refusal.reset();
    struct stat named {};
    const bool exists = ::stat(path.c_str(), &named) == 0;
    const auto isNamed = [&named](const struct stat& st) {
        return st.st_dev == named.st_dev && st.st_ino == named.st_ino;
    };
    if (exists) {
        // The tool's own standard output or error: written through a copy of its descriptor, not
        // opened again (which would empty a log it goes to and write over its lines).
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat st {};
            if (::fstat(stream, &st) != 0 || !isNamed(st)) continue;
            const int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
            std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
            if (file == nullptr && fd >= 0) ::close(fd);
            return file;
        }
        struct stat null {};
        const bool devNull = ::stat("/dev/null", &null) == 0 && isNamed(null);
        if (!S_ISREG(named.st_mode) && !devNull) {
            refusal = KindMessage(KindOf(named));
            return nullptr;
        }
    }
    // Without blocking: should the name have become a FIFO meanwhile, the open does not wait for a
    // reader; what it opened is looked at again.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    struct stat opened {};
    const bool fstatOk = ::fstat(fd, &opened) == 0;
    const bool expected = fstatOk && (exists ? isNamed(opened) : S_ISREG(opened.st_mode));
    if (!expected) {
        ::close(fd);
        refusal = fstatOk ? KindMessage(KindOf(opened)) : std::nullopt;
        if (!refusal) refusal = Msg::IsNotAFile;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace brivon::cli
