// --replay's input: a transcript that --transcript wrote (cli/Transcript.h gives its lines), read
// back into the gamepads it names, each with its reports in order. The file is a regular file of
// bounded size, read one line at a time in memory bounded by the longest line the reader takes:
// no copy of the whole file and no tree of its JSON is ever held, only what a replay keeps of
// each report. Each line is one JSON object at most kMaxTranscriptNesting levels deep whose
// known fields are read as they stream past; fields it does not know are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "ports/HidSystem.h"

namespace brivon::cli {

// Far more than the transcript of an update of the largest image the tool takes (4 MiB, with its
// read-back: some 64 MiB), and of several gamepads updated at once.
inline constexpr uint64_t kMaxTranscriptFileSize = 128u << 20;
// A report line is some 180 bytes; a gamepad's line adds its path, which JSON may escape.
inline constexpr size_t kMaxTranscriptLineBytes = 8192;
// The tool writes flat objects; a field of another writer may hold a little structure.
inline constexpr int kMaxTranscriptNesting = 8;
// More gamepads than a bench connects at once (USB: 127 per bus).
inline constexpr size_t kMaxTranscriptDevices = 256;

using ReportBytes = std::array<uint8_t, kHidReportSize>;

struct RecordedReport {
    bool out = false;
    ReportBytes bytes{};
    std::optional<uint64_t> timeUs;
    size_t line = 0;  // 1 for the file's first line
};

struct RecordedDevice {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    size_t line = 0;                      // of its device line
    std::vector<RecordedReport> reports;  // in order
    bool frames = false;                  // `line`s are the frame numbers of a capture
};

// Why a transcript cannot be replayed: the message with its figures, at a line.
struct TranscriptProblem {
    size_t line = 0;  // 0: the file as a whole
    Msg what = Msg::ReplayNotObject;
    std::vector<std::string> args;
    int error = 0;  // the system's error (errno) when there is one: its reason is said instead
};

// Bytes of a transcript as they are read: up to `size` of them into `buffer`; 0 at the end, -1
// when the reading failed.
using TranscriptSource = std::function<int64_t(char* buffer, size_t size)>;

// Reads a whole transcript from `source`, one line at a time. The gamepads it names, or nothing
// with `problem` when a line is not one of a transcript's or no gamepad is named.
std::optional<std::vector<RecordedDevice>> ReadTranscript(const TranscriptSource& source,
                                                          TranscriptProblem& problem);

// The transcript at `path`: a regular file (a directory, a device, a pipe or a socket is named as
// such and not read) of at most kMaxTranscriptFileSize bytes.
std::optional<std::vector<RecordedDevice>> ReadTranscriptFile(const std::string& path,
                                                              TranscriptProblem& problem);

}  // namespace brivon::cli
