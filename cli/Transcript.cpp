#include "cli/Transcript.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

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

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `hex` of exactly 2 * n digits into `out`.
bool ParseHex(const std::string& hex, uint8_t* out, size_t n) {
    if (hex.size() != n * 2) return false;
    for (size_t i = 0; i < n; ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

bool ParseId(const Json& value, uint16_t& id) {
    uint8_t bytes[2] = {};
    if (!value.is_string() || !ParseHex(value.get<std::string>(), bytes, 2)) return false;
    id = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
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
    const bool introduce =
        access == HidAccess::Write && Inner().GetAttributes(handle, vendorId, productId) != 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths[handle] = path;
    if (introduce && std::find(m_introduced.begin(), m_introduced.end(), path) == m_introduced.end()) {
        m_introduced.push_back(path);
        Json line;
        line["dir"] = "device";
        line["device"] = path;
        line["vid"] = FormatString("%04x", vendorId);
        line["pid"] = FormatString("%04x", productId);
        line["t_us"] = m_clock.NowUs() - m_startUs;
        WriteLineLocked(line.dump(-1, ' ', false, Json::error_handler_t::replace));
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

uint32_t TranscriptHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    const uint32_t result = Inner().ReadReport(handle, report, timeoutMs);
    if (result == kReadOk) {
        Record(handle, false, report);
    }
    return result;
}

int TranscriptHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    const int written = Inner().WriteReport(handle, report);
    if (written != 0) {
        Record(handle, true, report);
    }
    return written;
}

std::optional<std::vector<RecordedDevice>> ParseTranscript(const std::string& text,
                                                           TranscriptProblem& problem) {
    std::vector<RecordedDevice> devices;
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    bool untagged = false;  // a report without "device" was read
    const auto fail = [&](Msg what) {
        problem = TranscriptProblem{number, what};
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const Json entry = Json::parse(line, nullptr, false);
        if (!entry.is_object()) return fail(Msg::ReplayNotObject);
        const auto dir = entry.find("dir");
        if (dir == entry.end() || !dir->is_string()) return fail(Msg::ReplayBadDir);
        const std::string direction = dir->get<std::string>();
        std::optional<uint64_t> timeUs;
        if (const auto t = entry.find("t_us"); t != entry.end()) {
            if (!t->is_number_unsigned()) return fail(Msg::ReplayBadTime);
            timeUs = t->get<uint64_t>();
        }
        const auto device = entry.find("device");
        if (device != entry.end() && !device->is_string()) return fail(Msg::ReplayUnknownDevice);
        if (direction == "device") {
            RecordedDevice recorded;
            if (device == entry.end()) return fail(Msg::ReplayUnknownDevice);
            recorded.path = device->get<std::string>();
            if (!ParseId(entry.value("vid", Json()), recorded.vendorId) ||
                !ParseId(entry.value("pid", Json()), recorded.productId)) {
                return fail(Msg::ReplayBadIds);
            }
            devices.push_back(std::move(recorded));
            continue;
        }
        if (direction != "out" && direction != "in") return fail(Msg::ReplayBadDir);
        RecordedReport report;
        report.out = direction == "out";
        report.timeUs = timeUs;
        report.line = number;
        const auto hex = entry.find("report");
        if (hex == entry.end() || !hex->is_string() ||
            !ParseHex(hex->get<std::string>(), report.bytes.data(), kHidReportSize)) {
            return fail(Msg::ReplayBadReport);
        }
        RecordedDevice* owner = nullptr;
        if (device != entry.end()) {
            for (RecordedDevice& d : devices) {
                if (d.path == device->get<std::string>()) owner = &d;
            }
            if (owner == nullptr) return fail(Msg::ReplayUnknownDevice);
        } else {
            untagged = true;
            if (devices.size() > 1) return fail(Msg::ReplayUntagged);
            if (devices.empty()) {
                problem = TranscriptProblem{0, Msg::ReplayNoDevice};  // written before gamepads were named
                return std::nullopt;
            }
            owner = &devices.front();
        }
        owner->reports.push_back(report);
    }
    if (devices.empty()) {
        problem = TranscriptProblem{0, Msg::ReplayNoDevice};
        return std::nullopt;
    }
    if (untagged && devices.size() > 1) {
        problem = TranscriptProblem{0, Msg::ReplayUntagged};
        return std::nullopt;
    }
    return devices;
}

}  // namespace brivon::cli
