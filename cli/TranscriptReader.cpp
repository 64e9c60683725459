#include "cli/TranscriptReader.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/FileKind.h"
#include "firmware/FirmwareFile.h"

namespace brivon::cli {
namespace {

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

bool ParseId(const std::optional<std::string>& value, uint16_t& id) {
    uint8_t bytes[2] = {};
    if (!value || !ParseHex(*value, bytes, 2)) return false;
    id = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

// A field of a line: absent, a string, a whole number, or a value of another kind.
struct FieldValue {
    bool present = false;
    std::optional<std::string> text;
    std::optional<uint64_t> number;
};

// The fields of one line that the reader knows, taken as the JSON streams past: nothing of the
// line is kept but them.
class LineFields {
  public:
    using Json = nlohmann::json;

    bool Object() const { return m_object; }
    bool TooDeep() const { return m_tooDeep; }
    const FieldValue& Dir() const { return m_dir; }
    const FieldValue& Device() const { return m_device; }
    const FieldValue& Vid() const { return m_vid; }
    const FieldValue& Pid() const { return m_pid; }
    const FieldValue& Report() const { return m_report; }
    const FieldValue& Time() const { return m_time; }

    // nlohmann's SAX events. false ends the parse.
    bool null() { return Value(FieldValue{true, std::nullopt, std::nullopt}); }
    bool boolean(bool /*value*/) { return Value(FieldValue{true, std::nullopt, std::nullopt}); }
    bool number_integer(Json::number_integer_t /*value*/) {
        return Value(FieldValue{true, std::nullopt, std::nullopt});
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return Value(FieldValue{true, std::nullopt, value});
    }
    bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*text*/) {
        return Value(FieldValue{true, std::nullopt, std::nullopt});
    }
    bool string(Json::string_t& value) { return Value(FieldValue{true, std::move(value), std::nullopt}); }
    bool binary(Json::binary_t& /*value*/) { return Value(FieldValue{true, std::nullopt, std::nullopt}); }
    bool start_object(std::size_t /*elements*/) {
        if (m_depth == 0) m_object = true;
        return Open();
    }
    bool key(Json::string_t& name) {
        if (m_depth == 1) m_field = FieldNamed(name);
        return true;
    }
    bool end_object() {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t /*elements*/) {
        if (m_depth == 0) return false;  // not an object
        return Open();
    }
    bool end_array() {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) {
        return false;
    }

  private:
    FieldValue* FieldNamed(const std::string& name) {
        if (name == "dir") return &m_dir;
        if (name == "device") return &m_device;
        if (name == "vid") return &m_vid;
        if (name == "pid") return &m_pid;
        if (name == "report") return &m_report;
        if (name == "t_us") return &m_time;
        return nullptr;
    }
    // A value inside the line's object; a known field keeps it (the last one given wins).
    bool Value(FieldValue value) {
        if (m_depth == 0) return false;  // not an object
        if (m_depth == 1 && m_field != nullptr) *m_field = std::move(value);
        return true;
    }
    // An object or array opens: as a field's value it is no value the reader takes.
    bool Open() {
        if (m_depth == 1 && m_field != nullptr) *m_field = FieldValue{true, std::nullopt, std::nullopt};
        if (++m_depth > kMaxTranscriptNesting) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    bool m_object = false;
    bool m_tooDeep = false;
    int m_depth = 0;
    FieldValue* m_field = nullptr;  // the known field whose value comes next
    FieldValue m_dir, m_device, m_vid, m_pid, m_report, m_time;
};

// The gamepads of a transcript as its lines name them.
class Assembly {
  public:
    explicit Assembly(TranscriptProblem& problem) : m_problem(problem) {}

    // One line (without its line end). false with the problem when it is not a transcript's.
    bool AddLine(const char* text, size_t size, size_t number) {
        m_number = number;
        bool blank = true;
        for (size_t i = 0; i < size && blank; ++i)
            blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\r';
        if (blank) return true;
        LineFields fields;
        const bool parsed = nlohmann::json::sax_parse(text, text + size, &fields);
        if (fields.TooDeep()) return Fail(Msg::ReplayTooDeep, {std::to_string(kMaxTranscriptNesting)});
        if (!parsed || !fields.Object()) return Fail(Msg::ReplayNotObject);
        if (!fields.Dir().text) return Fail(Msg::ReplayBadDir);
        const std::string& direction = *fields.Dir().text;
        std::optional<uint64_t> timeUs;
        if (fields.Time().present) {
            if (!fields.Time().number) return Fail(Msg::ReplayBadTime);
            timeUs = fields.Time().number;
        }
        const FieldValue& device = fields.Device();
        if (device.present && !device.text) return Fail(Msg::ReplayUnknownDevice);
        if (direction == "device") return AddDevice(fields);
        if (direction != "out" && direction != "in") return Fail(Msg::ReplayBadDir);
        RecordedReport report;
        report.out = direction == "out";
        report.timeUs = timeUs;
        report.line = number;
        if (!fields.Report().text || !ParseHex(*fields.Report().text, report.bytes.data(), kHidReportSize)) {
            return Fail(Msg::ReplayBadReport);
        }
        RecordedDevice* owner = nullptr;
        if (device.present) {
            for (RecordedDevice& d : m_devices) {
                if (d.path == *device.text) owner = &d;
            }
            if (owner == nullptr) return Fail(Msg::ReplayUnknownDevice);
        } else {
            m_untagged = true;
            if (m_devices.size() > 1) return Fail(Msg::ReplayUntagged);
            if (m_devices.empty()) {
                m_problem =
                    TranscriptProblem{0, Msg::ReplayNoDevice, {}, 0};  // written before gamepads were named
                return false;
            }
            owner = &m_devices.front();
        }
        owner->reports.push_back(report);
        return true;
    }

    // The end of the file: the gamepads, or nothing with the problem.
    std::optional<std::vector<RecordedDevice>> Finish() {
        if (m_devices.empty()) {
            m_problem = TranscriptProblem{0, Msg::ReplayNoDevice, {}, 0};
            return std::nullopt;
        }
        if (m_untagged && m_devices.size() > 1) {
            m_problem = TranscriptProblem{0, Msg::ReplayUntagged, {}, 0};
            return std::nullopt;
        }
        return std::move(m_devices);
    }

  private:
    bool Fail(Msg what, std::vector<std::string> args = {}) {
        m_problem = TranscriptProblem{m_number, what, std::move(args), 0};
        return false;
    }

    bool AddDevice(const LineFields& fields) {
        if (!fields.Device().text) return Fail(Msg::ReplayUnknownDevice);
        RecordedDevice recorded;
        recorded.path = *fields.Device().text;
        recorded.line = m_number;
        if (!ParseId(fields.Vid().text, recorded.vendorId) ||
            !ParseId(fields.Pid().text, recorded.productId)) {
            return Fail(Msg::ReplayBadIds);
        }
        // One gamepad per path: two would stand on one node, each answering for the other.
        for (const RecordedDevice& d : m_devices) {
            if (d.path == recorded.path) return Fail(Msg::ReplayDeviceTwice, {std::to_string(d.line)});
        }
        if (m_devices.size() >= kMaxTranscriptDevices) {
            return Fail(Msg::ReplayTooManyDevices, {std::to_string(kMaxTranscriptDevices)});
        }
        m_devices.push_back(std::move(recorded));
        return true;
    }

    TranscriptProblem& m_problem;
    std::vector<RecordedDevice> m_devices;
    bool m_untagged = false;  // a report without "device" was read
    size_t m_number = 0;
};

}  // namespace

std::optional<std::vector<RecordedDevice>> ReadTranscript(const TranscriptSource& source,
                                                          TranscriptProblem& problem) {
    Assembly assembly(problem);
    // The line being read: at most kMaxTranscriptLineBytes of it are ever held.
    std::string line;
    line.reserve(kMaxTranscriptLineBytes);
    char buffer[16384];
    size_t number = 1;
    for (;;) {
        const int64_t got = source(buffer, sizeof buffer);
        if (got < 0) {
            problem = TranscriptProblem{0, Msg::ReplayUnreadable, {}, 0};
            return std::nullopt;
        }
        if (got == 0) break;
        const char* at = buffer;
        const char* const end = buffer + got;
        while (at < end) {
            const char* newline =
                static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const char* piece = newline != nullptr ? newline : end;
            const auto length = static_cast<size_t>(piece - at);
            if (line.size() + length > kMaxTranscriptLineBytes) {
                // No line of a transcript is that long: the rest of it is not even read.
                problem = TranscriptProblem{
                    number, Msg::ReplayLineTooLong, {std::to_string(kMaxTranscriptLineBytes)}, 0};
                return std::nullopt;
            }
            line.append(at, length);
            if (newline == nullptr) break;
            at = newline + 1;
            if (!assembly.AddLine(line.data(), line.size(), number)) return std::nullopt;
            line.clear();
            ++number;
        }
    }
    if (!line.empty() && !assembly.AddLine(line.data(), line.size(), number)) return std::nullopt;
    return assembly.Finish();
}

std::optional<std::vector<RecordedDevice>> ReadTranscriptFile(const std::string& path,
                                                              TranscriptProblem& problem) {
    // Looked at before it is opened: a FIFO is not waited on, a device not opened.
    if (const std::optional<Msg> kind = KindMessage(KindOfPath(path))) {
        problem = TranscriptProblem{0, *kind, {}, 0};
        return std::nullopt;
    }
    // Opened as a firmware file is: without blocking, and refused should it be no regular file by
    // now.
    CFirmwareFile file;
    errno = 0;
    if (file.Open(path) == 0) {
        problem = TranscriptProblem{0, Msg::ReplayUnreadable, {}, errno != 0 ? errno : EIO};
        if (errno == EISDIR) problem = TranscriptProblem{0, Msg::IsDirectory, {}, 0};
        if (errno == ENODEV) problem = TranscriptProblem{0, Msg::IsNotAFile, {}, 0};
        return std::nullopt;
    }
    const int64_t length = file.GetLength();
    if (length < 0) {
        problem = TranscriptProblem{0, Msg::LengthUnreadable, {}, 0};
        return std::nullopt;
    }
    const auto tooLarge = [&problem](uint64_t size) {
        problem = TranscriptProblem{
            0, Msg::TranscriptTooLarge, {std::to_string(size), std::to_string(kMaxTranscriptFileSize)}, 0};
        return std::nullopt;
    };
    if (static_cast<uint64_t>(length) > kMaxTranscriptFileSize)
        return tooLarge(static_cast<uint64_t>(length));
    // A file that grows while it is read is read no further than the bound.
    uint64_t read = 0;
    bool grew = false;
    const TranscriptSource source = [&](char* buffer, size_t size) -> int64_t {
        const int32_t n = file.Read(buffer, static_cast<uint32_t>(size));
        if (n > 0) {
            read += static_cast<uint64_t>(n);
            if (read > kMaxTranscriptFileSize) {
                grew = true;
                return 0;
            }
        }
        return n;
    };
    std::optional<std::vector<RecordedDevice>> devices = ReadTranscript(source, problem);
    if (grew) return tooLarge(read);
    return devices;
}

}  // namespace brivon::cli
