#include "cli/Transcript.h"

#include <algorithm>
#include <cerrno>

#include "cli/JsonEvents.h"
#include "common/Trace.h"

namespace brivon::cli {
namespace {

std::string HexOf(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

}  // namespace

std::string TranscriptReportLine(bool out, const uint8_t* report, uint64_t timeUs,
                                 const std::string* device) {
    Json line;
    line["dir"] = out ? "out" : "in";
    line["report"] = HexOf(report, kHidReportSize);
    line["t_us"] = timeUs;
    if (device != nullptr) line["device"] = *device;
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string TranscriptDeviceLine(const std::string& path, uint16_t vendorId, uint16_t productId,
                                 uint64_t timeUs) {
    Json line;
    line["dir"] = "device";
    line["device"] = path;
    line["vid"] = FormatString("%04x", vendorId);
    line["pid"] = FormatString("%04x", productId);
    line["t_us"] = timeUs;
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TranscriptHidSystem::TranscriptHidSystem(IHidSystem& inner, std::FILE* sink, IClock& clock, uint64_t startUs,
                                         bool tagDevices)
    : ForwardingHidSystem(inner),
      m_sink(sink),
      m_clock(clock),
      m_startUs(startUs),
      m_tagDevices(tagDevices) {}

void TranscriptHidSystem::WriteLineLocked(const std::string& line) {
    errno = 0;
    const bool written = std::fprintf(m_sink, "%s\n", line.c_str()) >= 0 && std::fflush(m_sink) == 0;
    if (!written && m_writeError == 0) {
        m_writeError = errno != 0 ? errno : EIO;
    }
}

int TranscriptHidSystem::WriteError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeError;
}

HidHandle TranscriptHidSystem::Open(const std::string& path, HidAccess access, std::string* error) {
    const HidHandle handle = Inner().Open(path, access, error);
    if (handle == kNoHandle) return handle;
    // A gamepad opened for an exchange is named once, with its ids, before its first report: what
    // a replay needs to stand in for it.
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    const bool forExchange = access == HidAccess::Write || access == HidAccess::ReadWrite;
    const bool introduce = forExchange && Inner().GetAttributes(handle, vendorId, productId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths[handle] = path;
    if (introduce && std::find(m_introduced.begin(), m_introduced.end(), path) == m_introduced.end()) {
        m_introduced.push_back(path);
        WriteLineLocked(TranscriptDeviceLine(path, vendorId, productId, m_clock.NowUs() - m_startUs));
    }
    return handle;
}

void TranscriptHidSystem::Close(HidHandle handle) {
    Inner().Close(handle);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.erase(handle);
}

void TranscriptHidSystem::Record(HidHandle handle, bool out, const uint8_t* report) {
    const uint64_t timeUs = m_clock.NowUs() - m_startUs;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_paths.find(handle);
    const std::string* device = m_tagDevices && it != m_paths.end() ? &it->second : nullptr;
    WriteLineLocked(TranscriptReportLine(out, report, timeUs, device));
}

ReadResult TranscriptHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    const ReadResult result = Inner().ReadReport(handle, report, timeoutMs);
    if (result == kReadOk) {
        Record(handle, false, report);
    }
    return result;
}

bool TranscriptHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    const bool written = Inner().WriteReport(handle, report);
    if (written) {
        Record(handle, true, report);
    }
    return written;
}

}  // namespace brivon::cli
