// --transcript: every report exchanged with a gamepad as JSON lines, in order (--replay reads them
// back: cli/TranscriptReader.h).
//
//   {"dir":"device","device":"<path>","vid":"3a7e","pid":"3208","t_us":N}   a gamepad opened for
//                                                     an exchange, once, before its first report
//   {"dir":"out","report":"<130 hex digits>","t_us":N}   a report written
//   {"dir":"in","report":"<130 hex digits>","t_us":N}    a report read
//
// The report id byte comes first. t_us is the time in microseconds since the tool started, on
// the clock it runs on. With several gamepads (update --all) each report line also carries
// "device":"<path>". Each line is flushed as it is written, so a transcript of a run that was cut
// short still holds everything up to the cut. The same events may go to a capture instead
// (cli/CaptureWriter.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/Clock.h"
#include "ports/ForwardingHidSystem.h"

namespace brivon::cli {

// One report line, and the line that names a gamepad (without the line end).
std::string TranscriptReportLine(bool out, const uint8_t* report, uint64_t timeUs, const std::string* device);
std::string TranscriptDeviceLine(const std::string& path, uint16_t vendorId, uint16_t productId,
                                 uint64_t timeUs);

// What a transcript is written as: the events of the gamepads, in order, each at its time since the
// tool started. Each returns 0, or the errno of a write that did not go out whole.
class TranscriptWriter {
  public:
    virtual ~TranscriptWriter() = default;
    // Before anything else: what the file begins with.
    virtual int Begin() { return 0; }
    // A gamepad opened for an exchange, once, before its first report.
    virtual int Device(const std::string& path, uint16_t vendorId, uint16_t productId, uint64_t timeUs) = 0;
    // `path`: the gamepad's, null should the handle be none this system opened.
    virtual int Report(const std::string* path, bool out, const uint8_t* report, uint64_t timeUs) = 0;
    // A handle that reads the gamepad's reports opened, and closed again.
    virtual int ReadOpened(const std::string& /*path*/, uint64_t /*timeUs*/) { return 0; }
    virtual int ReadClosed(const std::string& /*path*/, uint64_t /*timeUs*/) { return 0; }
};

// The JSON lines above into `sink` (which stays the caller's). `tagDevices`: every report line
// names its gamepad.
std::unique_ptr<TranscriptWriter> MakeJsonLinesTranscript(std::FILE* sink, bool tagDevices);

class TranscriptHidSystem final : public ForwardingHidSystem {
  public:
    // Times are counted on `clock` from `startUs`.
    TranscriptHidSystem(IHidSystem& inner, std::unique_ptr<TranscriptWriter> writer, IClock& clock,
                        uint64_t startUs);
    // JSON lines into `sink`, which stays owned by the caller and open while this system is used.
    TranscriptHidSystem(IHidSystem& inner, std::FILE* sink, IClock& clock, uint64_t startUs, bool tagDevices);

    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    uint32_t ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    int WriteReport(HidHandle handle, const uint8_t* report) override;

    // The errno of the first line that could not be written whole; 0 while every one was.
    int WriteError();

  private:
    struct OpenHandle {
        std::string path;
        bool reads = false;  // opened to read the gamepad's reports
    };

    void Record(HidHandle handle, bool out, const uint8_t* report);
    void NoteLocked(int error);

    std::unique_ptr<TranscriptWriter> m_writer;
    IClock& m_clock;
    const uint64_t m_startUs;
    std::mutex m_mutex;
    std::map<HidHandle, OpenHandle> m_handles;  // every open handle
    std::vector<std::string> m_introduced;      // gamepads whose device line is written
    int m_writeError = 0;
};

}  // namespace brivon::cli
