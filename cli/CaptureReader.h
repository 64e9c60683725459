// --replay FILE of a USB capture: a pcap or pcapng file as Wireshark, tshark or dumpcap record it
// with usbmon on Linux (link types 220 and 189) or with USBPcap on Windows (249), read with libpcap
// into the gamepads a transcript gives (cli/TranscriptReader.h), so the replay is the same.
//
// A gamepad is a device whose enumeration the capture holds, with the ids of a supported gamepad
// (its device descriptor); its path is "usb:BUS:ADDRESS". A capture begun after the gamepad was
// plugged in holds no enumeration: then `--device BUS:ADDRESS` names it, its path is the words
// given, and its ids are those of the family whose request it was first sent. Of the gamepad's
// transfers, a report written is an interrupt OUT transfer or a SET_REPORT (output report 0) control
// transfer, its bytes where the host sent them; a report read, a completed interrupt IN transfer,
// at the time it came. Its reports sent before it was opened are left out: those before the first
// report written to it, but for those after the host began to poll it for them (it was opened). So
// are other devices' frames, transfers that failed (their writes the tool never made), that carried
// no data or more than a report; what was left out is told.
//
// Bounded: a file of at most kMaxCaptureFileSize bytes, read once, frame by frame (libpcap holds
// one frame); at most kMaxCaptureReports reports kept, a report's place and bytes each.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/CaptureFormat.h"
#include "cli/Messages.h"
#include "cli/TranscriptReader.h"

namespace brivon::cli {

// A capture of an update of a 4 MiB image with its read-back is some 100 MiB; others devices'
// traffic on the bus comes on top.
inline constexpr uint64_t kMaxCaptureFileSize = 512u << 20;
// Some three times the reports of that update.
inline constexpr size_t kMaxCaptureReports = size_t{1} << 20;

struct CaptureRequest {
    std::optional<capture::BusAddress> device;  // --device BUS:ADDRESS: only the device there
    std::string devicePath;                     // as it was given: the path the gamepad then gets
};

// What of a capture was not used, or was taken to be so: a message with its figures.
struct CaptureNote {
    Msg what = Msg::CaptureSkippedOther;
    std::vector<std::string> args;
};

// Whether this build reads captures (it does with libpcap).
bool CanReadCaptures();

// Reads the capture in `file` (which this closes). The gamepads, with `notes` on what was not
// used; or nothing, with `problem`.
std::optional<std::vector<RecordedDevice>> ReadCapture(std::FILE* file, const CaptureRequest& request,
                                                       TranscriptProblem& problem,
                                                       std::vector<CaptureNote>& notes);

// The capture at `path`: a regular file (anything else is named as such and not read).
std::optional<std::vector<RecordedDevice>> ReadCaptureFile(const std::string& path,
                                                           const CaptureRequest& request,
                                                           TranscriptProblem& problem,
                                                           std::vector<CaptureNote>& notes);

}  // namespace brivon::cli
