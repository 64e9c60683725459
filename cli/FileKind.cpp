/*
 * Turns a file kind into the message a refused path is reported with.
 */
#include "cli/FileKind.h"

namespace brivon::cli {

std::optional<Msg> KindMessage(FileKind kind) {
    switch (kind) {
        case FileKind::Directory:
            return Msg::IsDirectory;
        case FileKind::Device:
            return Msg::IsDevice;
        case FileKind::Pipe:
            return Msg::IsPipe;
        case FileKind::Socket:
            return Msg::IsSocket;
        case FileKind::Other:
            return Msg::IsNotAFile;
        // No refusal text here, so a caller that still refuses, as after a failed recheck, must
        // set its own.
        case FileKind::Missing:
        case FileKind::Regular:
            break;
    }
    return std::nullopt;
}

}  // namespace brivon::cli
