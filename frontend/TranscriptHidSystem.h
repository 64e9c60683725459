// --transcript: a HID system that passes everything through to the real (or simulated) one and
// writes every report exchanged with a device as a JSON line, in order:
//   {"dir":"out","report":"<130 lowercase hex digits>"}   a report written
//   {"dir":"in","report":"<130 lowercase hex digits>"}    a report read
// The report id byte comes first. Each line is flushed as it is written, so a transcript of a
// run that was cut short still holds everything up to the cut.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "ports/HidSystem.h"

namespace brivon::frontend {

// One transcript line for a 65-byte report (without the line end).
std::string TranscriptLine(bool out, const uint8_t* report);

class TranscriptHidSystem final : public IHidSystem {
  public:
    // `sink` stays owned by the caller and open while this system is used.
    TranscriptHidSystem(IHidSystem& inner, std::FILE* sink);

    std::vector<std::string> ListInterfaces() override;
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    int GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override;
    int GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    uint32_t ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    int WriteReport(HidHandle handle, const uint8_t* report) override;
    int RegisterNotification(IDeviceChangeSink* sink) override;
    void UnregisterNotification() override;

  private:
    void Record(bool out, const uint8_t* report);

    IHidSystem& m_inner;
    std::FILE* m_sink;
    std::mutex m_mutex;
};

}  // namespace brivon::frontend
