/*
 * Passes HID calls through to an inner system and writes down what succeeded, stamped with the
 * time since the start. The forwarding system decides what is an event and the writer decides its
 * form, here one JSON object per line. A write failure does not disturb the HID call: the first
 * errno is kept for the caller to ask for later. One mutex guards the handle table, the list of
 * introduced gamepads, the kept error and the event calls to the writer, while the inner system is
 * called outside it.
 */
#include "cli/Transcript.h"

#include <algorithm>
#include <cerrno>

#include "cli/JsonEvents.h"
#include "common/Trace.h"

namespace brivon::cli {
namespace {

// High half of the byte first, so 0x3a gives "3a" and n bytes give exactly 2 * n digits, the
// length the reader insists on.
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
    // Takes kHidReportSize bytes whatever the report's content, so the caller's buffer must hold
    // that many.
    line["report"] = HexOf(report, kHidReportSize);
    line["t_us"] = timeUs;
    if (device != nullptr) line["device"] = *device;
    // With an indent of -1 the object stays on one line. A path may hold bytes that are not UTF-8;
    // `replace` substitutes them where the default handler would throw.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string TranscriptDeviceLine(const std::string& path, uint16_t vendorId, uint16_t productId,
                                 uint64_t timeUs) {
    Json line;
    line["dir"] = "device";
    line["device"] = path;
    // Padded to four digits, since the reader refuses any other length: 0x5a is written as "005a".
    line["vid"] = FormatString("%04x", vendorId);
    line["pid"] = FormatString("%04x", productId);
    line["t_us"] = timeUs;
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

class JsonLinesTranscript final : public TranscriptWriter {
  public:
    JsonLinesTranscript(std::FILE* sink, bool tagDevices) : m_sink(sink), m_tagDevices(tagDevices) {}

    int Device(const std::string& path, uint16_t vendorId, uint16_t productId, uint64_t timeUs) override {
        return WriteLine(TranscriptDeviceLine(path, vendorId, productId, timeUs));
    }
    int Report(const std::string* path, bool out, const uint8_t* report, uint64_t timeUs) override {
        return WriteLine(TranscriptReportLine(out, report, timeUs, m_tagDevices ? path : nullptr));
    }

  private:
    int WriteLine(const std::string& line) {
        // Cleared first, so that an errno left by an earlier call is not taken for this write's. A
        // failure that sets none becomes EIO, because 0 would read as success.
        errno = 0;
        const bool written = std::fprintf(m_sink, "%s\n", line.c_str()) >= 0 && std::fflush(m_sink) == 0;
        return written ? 0 : (errno != 0 ? errno : EIO);
    }

    std::FILE* m_sink;
    const bool m_tagDevices;
};

}  // namespace

std::unique_ptr<TranscriptWriter> MakeJsonLinesTranscript(std::FILE* sink, bool tagDevices) {
    return std::make_unique<JsonLinesTranscript>(sink, tagDevices);
}

TranscriptHidSystem::TranscriptHidSystem(IHidSystem& inner, std::unique_ptr<TranscriptWriter> writer,
                                         IClock& clock, uint64_t startUs)
    : ForwardingHidSystem(inner), m_writer(std::move(writer)), m_clock(clock), m_startUs(startUs) {
    m_writeError = m_writer->Begin();
}

TranscriptHidSystem::TranscriptHidSystem(IHidSystem& inner, std::FILE* sink, IClock& clock, uint64_t startUs,
                                         bool tagDevices)
    : TranscriptHidSystem(inner, MakeJsonLinesTranscript(sink, tagDevices), clock, startUs) {}

void TranscriptHidSystem::NoteLocked(int error) {
    // Called with m_mutex held. Later errors do not replace the first, and events are still passed
    // to the writer after it.
    if (error != 0 && m_writeError == 0) m_writeError = error;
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
    // Ids that cannot be read leave the path out of m_introduced, so a later open for writing
    // tries again.
    const bool introduce =
        access == HidAccess::Write && Inner().GetAttributes(handle, vendorId, productId) != 0;
    const uint64_t timeUs = m_clock.NowUs() - m_startUs;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles[handle] = OpenHandle{path, access == HidAccess::Read};
    if (introduce && std::find(m_introduced.begin(), m_introduced.end(), path) == m_introduced.end()) {
        m_introduced.push_back(path);
        NoteLocked(m_writer->Device(path, vendorId, productId, timeUs));
    }
    if (access == HidAccess::Read) NoteLocked(m_writer->ReadOpened(path, timeUs));
    return handle;
}

void TranscriptHidSystem::Close(HidHandle handle) {
    Inner().Close(handle);
    const uint64_t timeUs = m_clock.NowUs() - m_startUs;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    // Told before the erase, which destroys the path passed here.
    if (it->second.reads) NoteLocked(m_writer->ReadClosed(it->second.path, timeUs));
    m_handles.erase(it);
}

void TranscriptHidSystem::Record(HidHandle handle, bool out, const uint8_t* report) {
    const uint64_t timeUs = m_clock.NowUs() - m_startUs;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_handles.find(handle);
    // The pointer leads into the map's entry, valid because the lock is held until the writer
    // returns.
    NoteLocked(m_writer->Report(it != m_handles.end() ? &it->second.path : nullptr, out, report, timeUs));
}

uint32_t TranscriptHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    const uint32_t result = Inner().ReadReport(handle, report, timeoutMs);
    // The buffer counts as a report only on kReadOk; any other result leaves no line.
    if (result == kReadOk) {
        Record(handle, false, report);
    }
    return result;
}

int TranscriptHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    const int written = Inner().WriteReport(handle, report);
    // Recorded after the call, so a write that returned 0 does not appear as sent.
    if (written != 0) {
        Record(handle, true, report);
    }
    return written;
}

}  // namespace brivon::cli
