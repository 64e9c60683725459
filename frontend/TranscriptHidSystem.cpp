/*
 * Forwards each call to the wrapped HID system and hands its result back unchanged. Only
 * ReadReport and WriteReport do more: once the inner call has succeeded, they pass the report to
 * Record, which formats it with TranscriptLine and appends it to the sink under a mutex.
 */
#include "frontend/TranscriptHidSystem.h"

namespace brivon::frontend {

std::string TranscriptLine(bool out, const uint8_t* report) {
    static const char kDigits[] = "0123456789abcdef";
    std::string line = out ? "{\"dir\":\"out\",\"report\":\"" : "{\"dir\":\"in\",\"report\":\"";
    // Reads kHidReportSize bytes whatever was transferred, so `report` must point to a full
    // report; byte 0xA5 becomes "a5", high digit first.
    for (size_t i = 0; i < kHidReportSize; ++i) {
        line.push_back(kDigits[report[i] >> 4]);
        line.push_back(kDigits[report[i] & 0x0F]);
    }
    line += "\"}";
    return line;
}

TranscriptHidSystem::TranscriptHidSystem(IHidSystem& inner, std::FILE* sink) : m_inner(inner), m_sink(sink) {}

void TranscriptHidSystem::Record(bool out, const uint8_t* report) {
    const std::string line = TranscriptLine(out, report);
    // The line is built before locking, as it touches no shared state; lines land in the order
    // callers get the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_sink, "%s\n", line.c_str());
    std::fflush(m_sink);
}

std::vector<std::string> TranscriptHidSystem::ListInterfaces() {
    return m_inner.ListInterfaces();
}

HidHandle TranscriptHidSystem::Open(const std::string& path, HidAccess access, std::string* error) {
    return m_inner.Open(path, access, error);
}

void TranscriptHidSystem::Close(HidHandle handle) {
    m_inner.Close(handle);
}

int TranscriptHidSystem::GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    return m_inner.GetAttributes(handle, vendorId, productId);
}

int TranscriptHidSystem::GetListedAttributes(const std::string& path, uint16_t& vendorId,
                                             uint16_t& productId) {
    return m_inner.GetListedAttributes(path, vendorId, productId);
}

uint32_t TranscriptHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    const uint32_t result = m_inner.ReadReport(handle, report, timeoutMs);
    // A timeout or failure leaves no line, since the buffer then need not hold a report.
    if (result == kReadOk) {
        Record(false, report);
    }
    return result;
}

int TranscriptHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    const int written = m_inner.WriteReport(handle, report);
    // Zero means the write failed, so a report that was not sent stays out of the transcript.
    if (written != 0) {
        Record(true, report);
    }
    return written;
}

int TranscriptHidSystem::RegisterNotification(IDeviceChangeSink* sink) {
    return m_inner.RegisterNotification(sink);
}

void TranscriptHidSystem::UnregisterNotification() {
    m_inner.UnregisterNotification();
}

}  // namespace brivon::frontend
