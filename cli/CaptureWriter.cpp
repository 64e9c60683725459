/*
 * Turns the reports a tool exchanges with gamepads into a USB capture. CaptureTranscript keeps one
 * Pad for each path and expresses each event as UsbmonFrame values, a submit and its completion
 * sharing an id; Encode lays a frame out as bytes, and CaptureFile wraps these in a pcap or pcapng
 * record and flushes it. Begin has to come first, as it writes the file header the records depend
 * on. Each step returns 0 or an errno, and the first error ends the sequence of frames being
 * written.
 */
#include "cli/CaptureWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <vector>

#include "cli/CaptureFormat.h"
#include "common/Bytes.h"
#include "common/Trace.h"
#include "ports/HidSystem.h"

namespace brivon::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// Only `text` is folded to lower case, so `end` has to be given in lower case. The folding covers
// A to Z alone and does not depend on the locale.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// pcapng: block types, option codes and the byte-order magic.
constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 0x00000001;
constexpr uint32_t kEnhancedPacketBlock = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionComment = 1;
constexpr uint16_t kOptionShbApplication = 4;
// Option codes count within their kind of block: 2 and 3 are written to the interface block only,
// as 4 is to the section header only.
constexpr uint16_t kOptionIfName = 2;
constexpr uint16_t kOptionIfDescription = 3;
// pcap: the file header's magic (microsecond times) and version.
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
// No frame the tool writes comes near it; what readers take as "whatever the link gives".
constexpr uint32_t kSnapLength = 262144;

// Low byte first whatever the host's own order is, which is what the magic numbers, written the
// same way, tell a reader.
void AppendLe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendLe32(Bytes& b, uint32_t v) {
    AppendLe16(b, static_cast<uint16_t>(v));
    AppendLe16(b, static_cast<uint16_t>(v >> 16));
}

void PadTo4(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// A pcapng option, padded to 32 bits.
void AppendOption(Bytes& b, uint16_t code, const std::string& value) {
    // An empty value leaves the option out altogether, so a caller may pass a text it does not
    // have.
    if (value.empty()) return;
    // The length field has 16 bits, so a longer value is cut to 65535 bytes. It counts the value
    // without its padding: 5 characters give length 5 and take 4 + 8 bytes.
    const size_t size = std::min<size_t>(value.size(), 0xFFFF);
    AppendLe16(b, code);
    AppendLe16(b, static_cast<uint16_t>(size));
    b.insert(b.end(), value.begin(), value.begin() + static_cast<ptrdiff_t>(size));
    PadTo4(b);
}

// A pcapng block around `body` (which ends on a 32-bit boundary).
Bytes Block(uint32_t type, const Bytes& body) {
    // The 12 bytes are the type and the total length, which stands both before and after the body
    // so that a reader can also walk backwards. A section body of 20 bytes, the size without an
    // application, gives 32.
    const auto total = static_cast<uint32_t>(body.size() + 12);
    Bytes block;
    block.reserve(total);
    AppendLe32(block, type);
    AppendLe32(block, total);
    block.insert(block.end(), body.begin(), body.end());
    AppendLe32(block, total);
    return block;
}

// Text for a comment (UTF-8 to any reader): printable ASCII as it is, every other byte \xHH.
std::string CommentText(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too (as \x5c), so a path that itself holds the characters \x41
        // can be told from an escaped byte.
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            text.push_back(c);
        } else {
            text += FormatString("\\x%02x", u);
        }
    }
    return text;
}

}  // namespace

std::optional<CaptureFileFormat> CaptureFormatOfName(const std::string& path) {
    // The order of the two tests does not matter, as a name ending in ".pcapng" does not end in
    // ".pcap".
    if (EndsWithNoCase(path, ".pcapng")) return CaptureFileFormat::Pcapng;
    if (EndsWithNoCase(path, ".pcap")) return CaptureFileFormat::Pcap;
    return std::nullopt;
}

int CaptureFile::Write(std::span<const uint8_t> bytes) {
    // A short fwrite need not set errno; cleared here, it cannot pass on the error of some earlier
    // call, and EIO stands in when it is still 0 after a failure.
    errno = 0;
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), m_sink) == bytes.size() && std::fflush(m_sink) == 0;
    return written ? 0 : (errno != 0 ? errno : EIO);
}

int CaptureFile::Begin(int linkType, const std::string& application, const std::string& name,
                       const std::string& description) {
    Bytes bytes;
    // The pcap header has no place for the three texts, so they are dropped here.
    if (m_format == CaptureFileFormat::Pcap) {
        AppendLe32(bytes, kPcapMagic);
        AppendLe16(bytes, 2);  // version 2.4
        AppendLe16(bytes, 4);
        AppendLe32(bytes, 0);  // times in UTC
        AppendLe32(bytes, 0);
        AppendLe32(bytes, kSnapLength);
        AppendLe32(bytes, static_cast<uint32_t>(linkType));
        return Write(bytes);
    }
    Bytes section;
    AppendLe32(section, kByteOrderMagic);
    AppendLe16(section, 1);  // version 1.0
    AppendLe16(section, 0);
    AppendLe32(section, 0xFFFFFFFF);  // section length not given
    AppendLe32(section, 0xFFFFFFFF);
    AppendOption(section, kOptionShbApplication, application);
    // The end of the options is a 16-bit code 0 with a 16-bit length 0, written as one 32-bit
    // zero.
    AppendLe32(section, kOptionEnd);
    bytes = Block(kSectionHeaderBlock, section);
    Bytes interface;
    // The link type has 16 bits here, against 32 in the pcap header.
    AppendLe16(interface, static_cast<uint16_t>(linkType));
    AppendLe16(interface, 0);
    AppendLe32(interface, kSnapLength);
    AppendOption(interface, kOptionIfName, name);
    AppendOption(interface, kOptionIfDescription, description);
    AppendLe32(interface, kOptionEnd);  // times in microseconds, the default
    const Bytes block = Block(kInterfaceBlock, interface);
    bytes.insert(bytes.end(), block.begin(), block.end());
    return Write(bytes);
}

int CaptureFile::Frame(uint64_t timeUs, std::span<const uint8_t> frame, const std::string& comment) {
    Bytes bytes;
    const auto length = static_cast<uint32_t>(frame.size());
    if (m_format == CaptureFileFormat::Pcap) {
        // Seconds and the microseconds left over are separate fields: 2,500,000 becomes 2 and
        // 500000.
        AppendLe32(bytes, static_cast<uint32_t>(timeUs / 1'000'000));
        AppendLe32(bytes, static_cast<uint32_t>(timeUs % 1'000'000));
        // The length kept and the length on the wire are the same, as a frame is never cut.
        AppendLe32(bytes, length);
        AppendLe32(bytes, length);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        return Write(bytes);
    }
    Bytes packet;
    AppendLe32(packet, 0);  // the one interface
    // The time is one 64-bit count of microseconds, its upper half first although each half is
    // little-endian.
    AppendLe32(packet, static_cast<uint32_t>(timeUs >> 32));
    AppendLe32(packet, static_cast<uint32_t>(timeUs));
    AppendLe32(packet, length);
    AppendLe32(packet, length);
    packet.insert(packet.end(), frame.begin(), frame.end());
    // `length` above stays that of the bare frame, so a reader knows the padding from data. A
    // frame of 105 bytes makes the body 125, padded to 128; the options after it must start on
    // that boundary.
    PadTo4(packet);
    // Without a comment the option list is left out whole, its end mark included.
    if (!comment.empty()) {
        AppendOption(packet, kOptionComment, comment);
        AppendLe32(packet, kOptionEnd);
    }
    return Write(Block(kEnhancedPacketBlock, packet));
}

namespace {

namespace mon = capture::usbmon;

// The descriptors a gamepad's enumeration is made up of.
constexpr uint16_t kConfigurationLength = 9 + 9 + 9 + 7 + 7;  // with its interface, HID and endpoints
// A vendor-defined report descriptor of one 64-byte input and one 64-byte output report (the HID
// descriptor gives its length; the descriptor itself is not made up: Wireshark then splits the
// reports into its items instead of showing them as HID data).
constexpr uint8_t kReportDescriptorLength = 34;
// Bit 7 of an endpoint address is the direction: both are endpoint 1, 0x81 towards the host and
// 0x01 away from it.
constexpr uint8_t kEndpointIn = 0x81;
constexpr uint8_t kEndpointOut = 0x01;
constexpr uint8_t kPollInterval = 1;  // ms

// The first byte is the descriptor's own length and has to match what is built: 8 bytes here, 6
// for the ids and release, 4 at the end, 18 in all.
Bytes DeviceDescriptor(uint16_t vendorId, uint16_t productId) {
    Bytes d = {18,   capture::kDescriptorDevice,
               0x00, 0x02,  // USB 2.0
               0x00, 0x00,
               0x00,  // class given by the interface
               64};   // control endpoint's packet size
    AppendLe16(d, vendorId);
    AppendLe16(d, productId);
    AppendLe16(d, 0x0000);            // device release: not known to the tool
    d.insert(d.end(), {0, 0, 0, 1});  // no strings, one configuration
    return d;
}

// The total length in the header covers the descriptors that follow it, 9 + 9 + 9 + 7 + 7 = 41
// bytes. A descriptor added or resized here needs kConfigurationLength changed with it.
Bytes ConfigurationDescriptor() {
    Bytes d = {9, capture::kDescriptorConfiguration};
    AppendLe16(d, kConfigurationLength);
    // The current is counted in units of 2 mA, hence 50 for 100 mA.
    d.insert(d.end(), {1, 1, 0, 0x80, 50});          // one interface, bus powered, 100 mA
    d.insert(d.end(), {9, 4, 0, 0, 2, 3, 0, 0, 0});  // interface 0: HID, two endpoints
    d.insert(d.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22, kReportDescriptorLength, 0});  // HID 1.11
    d.insert(d.end(), {7, 5, kEndpointIn, 3, 64, 0, kPollInterval});   // interrupt IN, 64 bytes
    d.insert(d.end(), {7, 5, kEndpointOut, 3, 64, 0, kPollInterval});  // interrupt OUT, 64 bytes
    return d;
}

// One usbmon frame: the 64-byte header and its data.
struct UsbmonFrame {
    UsbmonFrame(uint64_t id_, uint8_t event_, uint8_t transfer_, uint8_t endpoint_, capture::BusAddress at_)
        : id(id_), event(event_), transfer(transfer_), endpoint(endpoint_), at(at_) {}

    // Ties a completion to its submit; both have to carry the same value.
    uint64_t id = 0;
    uint8_t event = mon::kSubmit;
    uint8_t transfer = capture::kTransferInterrupt;
    uint8_t endpoint = 0;
    capture::BusAddress at;
    const uint8_t* setup = nullptr;  // 8 bytes, on a control request's submit
    // Why no data follows. Encode uses it only when `data` is empty and writes 0 otherwise, so a
    // value left from a copied frame does no harm.
    uint8_t dataFlag = 0;
    int32_t status = 0;
    // The transfer's length, which may differ from the bytes that follow: the completion of a
    // written report has 64 here and no data.
    uint32_t length = 0;
    // Borrowed, like `setup`: the bytes must live until Encode has run.
    std::span<const uint8_t> data;

    // The header starts as zeros, so fields not set here read as 0.
    Bytes Encode(uint64_t timeUs) const {
        Bytes b(mon::kSize, 0);
        const std::span<uint8_t> h(b);
        PutLe64(h, mon::kId, id);
        h[mon::kEvent] = event;
        h[mon::kTransfer] = transfer;
        h[mon::kEndpoint] = endpoint;
        h[mon::kDevice] = at.address;
        PutLe16(h, mon::kBus, at.bus);
        h[mon::kSetupFlag] = setup != nullptr ? 0 : mon::kNoSetup;
        h[mon::kDataFlag] = data.empty() ? dataFlag : 0;
        PutLe64(h, mon::kSeconds, timeUs / 1'000'000);
        PutLe32(h, mon::kMicroseconds, static_cast<uint32_t>(timeUs % 1'000'000));
        // A negative status keeps its two's complement bits: -2 is stored as 0xFFFFFFFE.
        PutLe32(h, mon::kStatus, static_cast<uint32_t>(status));
        PutLe32(h, mon::kLength, length);
        PutLe32(h, mon::kDataLength, static_cast<uint32_t>(data.size()));
        if (setup != nullptr) std::copy_n(setup, capture::usb_setup::kSize, b.begin() + mon::kSetup);
        if (transfer == capture::kTransferInterrupt) PutLe32(h, mon::kInterval, kPollInterval);
        // Must stay after the last use of `h`: growing the vector may move its storage and leave
        // that span dangling.
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

class CaptureTranscript final : public TranscriptWriter {
  public:
    CaptureTranscript(std::FILE* sink, CaptureFileFormat format, uint64_t epochUs, std::string application)
        : m_file(sink, format), m_epochUs(epochUs), m_application(std::move(application)) {}

    int Begin() override {
        // The link type promises the header layout that Encode writes, so the two have to change
        // together.
        return m_file.Begin(capture::kLinkUsbLinuxMmapped, m_application, "usbmon1",
                            "the reports " + m_application +
                                " exchanged with gamepads, each gamepad's enumeration made up from its ids");
    }

    // Writes four frames, a submit and a completion for each descriptor, at one and the same time.
    // The comment goes with the first of them only. Nothing here remembers an earlier call, so a
    // second one for the same path writes the enumeration again.
    int Device(const std::string& path, uint16_t vendorId, uint16_t productId, uint64_t timeUs) override {
        Pad& pad = PadAt(path);
        const Bytes device = DeviceDescriptor(vendorId, productId);
        const Bytes configuration = ConfigurationDescriptor();
        const std::string comment = FormatString("gamepad %s (%04x:%04x); its enumeration is made up by ",
                                                 CommentText(path).c_str(), vendorId, productId) +
                                    m_application + " from these ids";
        int error = GetDescriptor(pad, capture::kDescriptorDevice, device, timeUs, comment);
        if (error == 0)
            error = GetDescriptor(pad, capture::kDescriptorConfiguration, configuration, timeUs, {});
        return error;
    }

    int ReadOpened(const std::string& path, uint64_t timeUs) override {
        Pad& pad = PadAt(path);
        // Readers of one path share a single pending transfer, so only the first of them submits
        // it.
        return ++pad.readers == 1 ? SubmitIn(pad, timeUs) : 0;
    }

    int ReadClosed(const std::string& path, uint64_t timeUs) override {
        Pad& pad = PadAt(path);
        // The order of the tests matters: the count is checked for 0 before it is lowered, so a
        // close without an open does not wrap it. With two readers the first close leaves 1 and
        // writes nothing; the second reaches 0 and takes the transfer back.
        if (pad.readers == 0 || --pad.readers > 0 || !pad.pendingIn) return 0;
        UsbmonFrame taken = InFrame(pad, *pad.pendingIn, mon::kComplete);
        taken.status = mon::kUnlinked;
        taken.length = 0;
        pad.pendingIn.reset();
        return Write(taken, timeUs);
    }

    int Report(const std::string* path, bool out, const uint8_t* report, uint64_t timeUs) override {
        static const std::string kNoPath;
        Pad& pad = PadAt(path != nullptr ? *path : kNoPath);
        // `report` starts with the report id, which is skipped, so it must point to kReportPayload
        // + 1 readable bytes.
        const std::span<const uint8_t> payload(report + 1, capture::kReportPayload);
        if (out) {
            UsbmonFrame submit(NextId(), mon::kSubmit, capture::kTransferInterrupt, kEndpointOut, pad.at);
            submit.status = mon::kInProgress;
            submit.length = capture::kReportPayload;
            submit.data = payload;
            // Copied to keep the id, endpoint and length; the data has to be cleared, or the
            // completion would carry the report a second time.
            UsbmonFrame done = submit;
            done.event = mon::kComplete;
            done.status = 0;
            done.data = {};
            done.dataFlag = mon::kNoDataOut;
            int error = Write(submit, timeUs);
            if (error == 0) error = Write(done, timeUs);
            return error;
        }
        // A report can come for a pad that has no read open. A submit is then written first, at
        // the same time, so that the completion has one to answer.
        if (!pad.pendingIn) {
            if (const int error = SubmitIn(pad, timeUs)) return error;
        }
        UsbmonFrame done = InFrame(pad, *pad.pendingIn, mon::kComplete);
        done.data = payload;
        // Forgotten before the write, so the id is not completed twice even when the write fails.
        pad.pendingIn.reset();
        int error = Write(done, timeUs);
        // The host asks for the next report as soon as one came, while the pad is open.
        if (error == 0 && pad.readers > 0) error = SubmitIn(pad, timeUs);
        return error;
    }

  private:
    struct Pad {
        capture::BusAddress at;
        unsigned readers = 0;
        std::optional<uint64_t> pendingIn;  // the id of the IN transfer waiting for a report
    };

    Pad& PadAt(const std::string& path) {
        auto it = m_pads.find(path);
        if (it == m_pads.end()) {
            // 126 devices a bus, at addresses 2 to 127 (1 is the root hub's).
            const size_t n = m_pads.size();
            // The first path gets bus 1, address 2; the 126th (n = 125) address 127; the 127th bus
            // 2, address 2. Pads are not removed, so a path opened again keeps its address.
            const capture::BusAddress at{static_cast<uint16_t>(1 + n / 126),
                                         static_cast<uint8_t>(2 + n % 126)};
            Pad pad;
            pad.at = at;
            it = m_pads.emplace(path, pad).first;
        }
        return it->second;
    }

    // One count serves all pads and both directions, so no two transfers in a capture share an id.
    uint64_t NextId() { return m_nextId++; }

    // A frame of the IN transfer `id`: its submit asks for a whole report.
    static UsbmonFrame InFrame(const Pad& pad, uint64_t id, uint8_t event) {
        UsbmonFrame f(id, event, capture::kTransferInterrupt, kEndpointIn, pad.at);
        f.length = capture::kReportPayload;
        return f;
    }

    int SubmitIn(Pad& pad, uint64_t timeUs) {
        pad.pendingIn = NextId();
        UsbmonFrame submit = InFrame(pad, *pad.pendingIn, mon::kSubmit);
        submit.status = mon::kInProgress;
        submit.dataFlag = mon::kNoDataIn;
        return Write(submit, timeUs);
    }

    // A GET_DESCRIPTOR request to the pad's control endpoint and its answer.
    int GetDescriptor(const Pad& pad, uint8_t type, const Bytes& descriptor, uint64_t timeUs,
                      const std::string& comment) {
        std::array<uint8_t, capture::usb_setup::kSize> setup{};
        setup[capture::usb_setup::kRequestType] = capture::kRequestTypeStandardIn;
        setup[capture::usb_setup::kRequest] = capture::kGetDescriptor;
        // The descriptor type goes in the high byte and the index, 0, in the low one: type 2 gives
        // 0x0200.
        PutLe16(setup, capture::usb_setup::kValue, static_cast<uint16_t>(type << 8));
        PutLe16(setup, capture::usb_setup::kLength, static_cast<uint16_t>(descriptor.size()));
        // The qualified name matters: plain kEndpointIn is the interrupt endpoint 0x81, while this
        // request goes to the control endpoint.
        UsbmonFrame submit(NextId(), mon::kSubmit, capture::kTransferControl, capture::kEndpointIn, pad.at);
        submit.setup = setup.data();
        submit.dataFlag = mon::kNoDataIn;
        submit.status = mon::kInProgress;
        submit.length = static_cast<uint32_t>(descriptor.size());
        UsbmonFrame done = submit;
        done.event = mon::kComplete;
        // Only the submit carries the setup bytes; with null, Encode marks the completion as
        // having none.
        done.setup = nullptr;
        done.status = 0;
        done.data = descriptor;
        int error = Write(submit, timeUs, comment);
        if (error == 0) error = Write(done, timeUs);
        return error;
    }

    int Write(const UsbmonFrame& frame, uint64_t timeUs, const std::string& comment = {}) {
        // The same absolute time goes into the usbmon header and the file's record, so the two
        // agree.
        const uint64_t at = m_epochUs + timeUs;
        return m_file.Frame(at, frame.Encode(at), comment);
    }

    CaptureFile m_file;
    const uint64_t m_epochUs;
    const std::string m_application;
    // References from PadAt stay valid while other pads are added, as a std::map does not move its
    // elements.
    std::map<std::string, Pad> m_pads;
    uint64_t m_nextId = 1;
};

}  // namespace

std::unique_ptr<TranscriptWriter> MakeCaptureTranscript(std::FILE* sink, CaptureFileFormat format,
                                                        uint64_t epochUs, const std::string& application) {
    // Nothing is written until Begin is called, and the writer does not close `sink`.
    return std::make_unique<CaptureTranscript>(sink, format, epochUs, application);
}

}  // namespace brivon::cli
