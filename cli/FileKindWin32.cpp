// The kinds of files on Windows. A path is looked at by its name first: Windows gives its devices
// names that every folder has (CON, NUL, COM1, "C:\\dir\\aux.txt" is the device AUX) and a
// namespace of their own (\\.\COM1, \\.\pipe\name); opening CON to read waits for the console,
// opening a serial port raises its lines. Only then by the attributes of what is there, and what
// was opened by its handle again.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cwctype>

#include "cli/FileKind.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::cli {
namespace {

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The names of the devices Windows has in every folder, with or without an extension.
bool IsDosDeviceName(const std::wstring& upper) {
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : kNames) {
        if (upper == name) return true;
    }
    return upper.size() == 4 && (upper.rfind(L"COM", 0) == 0 || upper.rfind(L"LPT", 0) == 0) &&
           upper[3] >= L'0' && upper[3] <= L'9';
}

// What the name alone says the path is, or Missing when the name says nothing (a file's path).
FileKind KindOfName(const std::string& path) {
    // The names scripts written for POSIX systems give devices (/dev/null, /dev/stdout, /dev/zero):
    // a device on Windows too, not a folder \dev of the current drive.
    if (path.rfind("/dev/", 0) == 0) return FileKind::Device;
    const std::wstring wide = Upper(win32::Utf8ToWide(path));
    // \\.\X and \\?\X: the device namespace, but for a drive (\\?\C:\...) and a share (\\?\UNC\...).
    if (wide.size() >= 4 && IsSeparator(wide[0]) && IsSeparator(wide[1]) &&
        (wide[2] == L'.' || wide[2] == L'?') && IsSeparator(wide[3])) {
        const std::wstring rest = wide.substr(4);
        if (rest.rfind(L"PIPE", 0) == 0 && rest.size() > 4 && IsSeparator(rest[4])) return FileKind::Pipe;
        const bool drive = rest.size() >= 2 && rest[1] == L':';
        const bool share = rest.rfind(L"UNC", 0) == 0 && rest.size() > 3 && IsSeparator(rest[3]);
        if (!drive && !share) return FileKind::Device;
    }
    // The last part of the path, up to its first dot, without the spaces before it.
    size_t start = wide.size();
    while (start > 0 && !IsSeparator(wide[start - 1]) && wide[start - 1] != L':') --start;
    std::wstring stem = wide.substr(start, wide.find(L'.', start) - start);
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    return IsDosDeviceName(stem) ? FileKind::Device : FileKind::Missing;
}

// Whether `path` names the null device: NUL (in any folder, in any case, \\.\NUL) or /dev/null.
bool IsNullDevice(const std::string& path) {
    if (path == "/dev/null") return true;
    if (KindOfName(path) != FileKind::Device) return false;
    std::wstring wide = Upper(win32::Utf8ToWide(path));
    const size_t start = wide.find_last_of(L"\\/:");
    wide = wide.substr(start == std::wstring::npos ? 0 : start + 1);
    return wide.rfind(L"NUL", 0) == 0 && (wide.size() == 3 || wide[3] == L'.' || wide[3] == L' ');
}

// The identity of the file behind `handle` (its volume and index), when it is a file on a disk.
bool IdentityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info);
}

// The identity of the file at `path`, opened for nothing but its attributes.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    if (KindOfName(path) != FileKind::Missing) return false;  // a device: not opened
    const HANDLE handle = CreateFileW(win32::Utf8ToWide(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, info);
    CloseHandle(handle);
    return known;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The handle behind `stream`; INVALID_HANDLE_VALUE when it has none (-2: a standard stream of a
// program started without it).
HANDLE HandleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    const intptr_t handle = fd >= 0 ? _get_osfhandle(fd) : -1;
    return handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// A stream of its own on the descriptor of `stream`, which the lines of both then share in order;
// NUL when the tool has no such stream (started without it), as its own writes go there then.
std::FILE* Duplicate(std::FILE* stream) {
    const HANDLE handle = HandleOf(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return _wfopen(L"NUL", L"wb");
    std::fflush(stream);
    const int fd = _dup(_fileno(stream));
    if (fd < 0) return nullptr;
    _setmode(fd, _O_BINARY);
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
    const FileKind named = KindOfName(path);
    if (named != FileKind::Missing) return named;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
        return FileKind::Missing;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Device;
    return FileKind::Regular;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return IdentityOf(a, first) && IdentityOf(b, second) && SameIdentity(first, second);
}

std::FILE* OpenTranscriptOutput(const std::string& path, std::optional<Msg>& refusal) {
    refusal.reset();
    // The tool's own standard output and error, by the names scripts written for both systems use.
    if (path == "/dev/stdout" || path == "/dev/fd/1") return Duplicate(stdout);
    if (path == "/dev/stderr" || path == "/dev/fd/2") return Duplicate(stderr);
    if (IsNullDevice(path)) return _wfopen(L"NUL", L"wb");
    const FileKind kind = KindOfPath(path);
    if (kind == FileKind::Regular) {
        // The file standard output or error is sent to: written through that stream's descriptor,
        // not opened again (which would empty a log it goes to and write over its lines).
        BY_HANDLE_FILE_INFORMATION named{};
        if (IdentityOf(path, named)) {
            for (std::FILE* stream : {stdout, stderr}) {
                BY_HANDLE_FILE_INFORMATION info{};
                if (IdentityOf(HandleOf(stream), info) && SameIdentity(info, named)) return Duplicate(stream);
            }
        }
    } else if (kind != FileKind::Missing) {
        refusal = KindMessage(kind);
        return nullptr;
    }
    std::FILE* file = _wfopen(win32::Utf8ToWide(path).c_str(), L"wb");
    if (file == nullptr) return nullptr;
    // What was opened, looked at again: a file on a disk, not a device or a pipe by another name.
    if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK) {
        std::fclose(file);
        refusal = Msg::IsNotAFile;
        return nullptr;
    }
    return file;
}

}  // namespace brivon::cli
