// --transcript FILE.pcapng (or FILE.pcap): the reports exchanged with the gamepads as a USB capture
// that Wireshark and tshark open, in the form usbmon gives them on Linux (link type 220). Each
// gamepad stands on bus 1 at an address of its own (2, 3, ... in the order they are opened; with
// more than 126 of them the next bus), and its enumeration is made up from its ids when it is
// first opened: the device descriptor (vendor and product id) and the configuration descriptor
// (one HID interface, interrupt endpoints 0x81 and 0x01 of 64 bytes), so Wireshark names the pad
// and shows each report as HID data. Then:
//
//   a report written    an interrupt OUT transfer to 0x01: its submit carries the 64 bytes behind
//                       report id 0, its completion follows at once
//   a report read       the completion of the interrupt IN transfer on 0x81 that the host keeps
//                       pending while the pad is open for reading (submitted when it is opened and
//                       after each report, taken back with status -2 when it is closed)
//
// at the times the tool wrote and read them: the wall time it started at plus its clock's time
// since (on the virtual clock, from 1970-01-01 00:00:00 UTC, so a run writes the same bytes each
// time). pcapng adds the program in its section header and, on each pad's first frame, a comment
// with its path; pcap has no room for either. Every frame is flushed as it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/Transcript.h"

namespace brivon::cli {

enum class CaptureFileFormat { Pcap, Pcapng };

// The capture format the name of `path` asks for: ".pcapng" or ".pcap" at its end, in any case.
// Nothing for any other name (JSON lines).
std::optional<CaptureFileFormat> CaptureFormatOfName(const std::string& path);

// Frames of one link type into a pcap or a pcapng file (times in microseconds). Each call returns
// 0, or the errno of a write that did not go out whole.
class CaptureFile {
  public:
    // `sink` stays the caller's, open while this is used, and takes bytes as they are (binary).
    CaptureFile(std::FILE* sink, CaptureFileFormat format) : m_sink(sink), m_format(format) {}

    // The file's header: pcapng's section header (with `application`) and the one interface
    // (`name`, `description`); pcap's file header.
    int Begin(int linkType, const std::string& application, const std::string& name,
              const std::string& description);
    // One frame, at `timeUs` since 1970; pcapng keeps `comment` with it.
    int Frame(uint64_t timeUs, std::span<const uint8_t> frame, const std::string& comment = {});

  private:
    int Write(std::span<const uint8_t> bytes);

    std::FILE* m_sink;
    CaptureFileFormat m_format;
};

// The transcript writer of a capture into `sink`. `epochUs`: the wall time the tool started at, in
// microseconds since 1970; `application` names the program and its version.
std::unique_ptr<TranscriptWriter> MakeCaptureTranscript(std::FILE* sink, CaptureFileFormat format,
                                                        uint64_t epochUs, const std::string& application);

}  // namespace brivon::cli
