// Files as the platform opens them, for the firmware file reader: by UTF-8 path (a wide path on
// Windows), a regular file only, with 64-bit offsets. One source per system (FileAccessPosix.cpp,
// FileAccessWin32.cpp), chosen by the build, so the reader itself includes no system header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace brivon {

// Opens `path` for reading in binary mode. Only a regular file is opened: a FIFO or a device is
// refused without blocking and before a byte is read (errno EISDIR for a directory, ENODEV for
// anything else that is not a regular file); nullptr with errno set when it cannot be opened.
std::FILE* OpenRegularFile(const std::string& path);

// The position in `file`, or -1.
int64_t FileTell(std::FILE* file);
// Moves to `offset` from `whence` (SEEK_SET, SEEK_END); false when it could not.
bool FileSeek(std::FILE* file, int64_t offset, int whence);

}  // namespace brivon
