// What a path the user names is: the tool reads a transcript only from a regular file, and writes
// one only into a regular file or an output that takes anything (/dev/null, its own standard
// output). Anything else is named as what it is, without being opened: opening a FIFO may wait
// for a writer or a reader that never comes, and opening a device may do something to it. One
// source file per system: FileKindPosix.cpp (stat), FileKindWin32.cpp (the file's attributes, and
// the names Windows gives its devices: NUL, CON, COM1, \\.\pipe\...).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/Messages.h"

namespace brivon::cli {

enum class FileKind { Missing, Regular, Directory, Device, Pipe, Socket, Other };

// What `path` names now (a link is followed). Missing: nothing there, or it cannot be looked at.
FileKind KindOfPath(const std::string& path);

// Whether `a` and `b` are the same file, by whatever links or other names lead to it; false when
// either is not there.
bool SameFile(const std::string& a, const std::string& b);

// The words that name a kind that is not a regular file ("is a directory", "is a device, not a
// file", ...); nothing for a regular file or nothing at all.
std::optional<Msg> KindMessage(FileKind kind);

// Opens `path` to write a transcript into: a regular file (created, or emptied), /dev/null (on
// Windows NUL too), or what the tool's standard output or standard error is (/dev/stdout,
// /dev/fd/2, also on Windows; or the file either is sent to: written through that stream's own
// descriptor, so the lines of both keep their order). Anything else (a FIFO, a
// socket, another device) is not waited on and not written to: nullptr with `refusal` naming what
// it is, or with errno when the system refused.
std::FILE* OpenTranscriptOutput(const std::string& path, std::optional<Msg>& refusal);

}  // namespace brivon::cli
