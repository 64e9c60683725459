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
// short still holds everything up to the cut.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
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

class TranscriptHidSystem final : public ForwardingHidSystem {
  public:
    // `sink` stays owned by the caller and open while this system is used. Times are counted on
    // `clock` from `startUs`. `tagDevices`: every report line names its gamepad.
    TranscriptHidSystem(IHidSystem& inner, std::FILE* sink, IClock& clock, uint64_t startUs, bool tagDevices);

    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    bool WriteReport(HidHandle handle, const uint8_t* report) override;

    // The errno of the first line that could not be written whole; 0 while every one was.
    int WriteError();

  private:
    void Record(HidHandle handle, bool out, const uint8_t* report);
    void WriteLineLocked(const std::string& line);

    std::FILE* m_sink;
    IClock& m_clock;
    const uint64_t m_startUs;
    const bool m_tagDevices;
    std::mutex m_mutex;
    std::map<HidHandle, std::string> m_paths;  // the path of every open handle
    std::vector<std::string> m_introduced;     // gamepads whose device line is written
    int m_writeError = 0;
};

}  // namespace brivon::cli
