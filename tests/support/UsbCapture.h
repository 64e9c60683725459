// USB traffic as a machine records it, made by the tests on their own, to feed the tool's capture
// reader: frames in usbmon's layout (link type 220 with its 64-byte header, 189 with 48 bytes, as
// the Linux kernel's binary interface gives them) or in USBPcap's (249), each a transfer's submit
// or completion. The layouts are written out here from those interfaces' descriptions, not taken
// from the tool. The frames become text2pcap's input (a hex dump) or a pcap file (the capture
// reader's fuzz seeds are such files too).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace brivon::test::usb {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Frame {
    uint64_t timeUs = 0;  // since the capture began
    Bytes bytes;
};

inline constexpr int kUsbmon = 220;
inline constexpr int kUsbmonShort = 189;
inline constexpr int kUsbPcap = 249;

// Linux errno values as usbmon gives them (negative).
inline constexpr int32_t kInProgress = -115;
inline constexpr int32_t kUnlinked = -2;
inline constexpr int32_t kStall = -32;
inline constexpr int32_t kProtocolError = -71;

class Capture {
  public:
    explicit Capture(int linkType) : m_link(linkType) {}

    int LinkType() const { return m_link; }
    const std::vector<Frame>& Frames() const { return m_frames; }
    size_t Count() const { return m_frames.size(); }

    // A device's enumeration at `address`: its device descriptor (with `vendor`, `product`) and
    // its configuration with one HID interface, asked for and answered.
    void Enumerate(uint8_t address, uint16_t vendor, uint16_t product, uint64_t t) {
        Bytes device = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 0, 1};
        Put(device, 8, vendor, 2);
        Put(device, 10, product, 2);
        ControlIn(address, 0x0100, device, t);
        const Bytes configuration = {9, 2,    41, 0,  1, 1,    0,    0x80, 50,   9, 4,    0,  0, 2,
                                     3, 0,    0,  0,  9, 0x21, 0x11, 0x01, 0,    1, 0x22, 34, 0, 7,
                                     5, 0x81, 3,  64, 0, 1,    7,    5,    0x01, 3, 64,   0,  1};
        ControlIn(address, 0x0200, configuration, t);
    }

    // GET_DESCRIPTOR (`value`: type << 8) asked of `address` and answered with `answer`.
    void ControlIn(uint8_t address, uint16_t value, const Bytes& answer, uint64_t t) {
        const uint64_t id = NextId();
        Bytes setup = {0x80, 6, 0, 0, 0, 0, 0, 0};
        Put(setup, 2, value, 2);
        Put(setup, 6, answer.size(), 2);
        Submit(id, 2, 0x80, address, t, setup, {}, static_cast<uint32_t>(answer.size()));
        Complete(id, 2, 0x80, address, t, answer, 0, true);
    }

    // The host asks the device at `address` for a report; the id to complete it with.
    uint64_t PollIn(uint8_t address, uint64_t t) {
        const uint64_t id = NextId();
        Submit(id, 1, 0x81, address, t, {}, {}, 64);
        return id;
    }
    void CompleteIn(uint64_t id, uint8_t address, uint64_t t, const Bytes& data, int32_t status = 0) {
        Complete(id, 1, 0x81, address, t, data, status, true);
    }

    // A report written to the OUT endpoint, and its completion with `status`.
    void Out(uint8_t address, uint64_t t, const Bytes& data, int32_t status = 0) {
        const uint64_t id = NextId();
        Submit(id, 1, 0x01, address, t, {}, data, static_cast<uint32_t>(data.size()));
        Complete(id, 1, 0x01, address, t, {}, status, false);
    }

    // A report written as a SET_REPORT control transfer (`reportType` 2: output) of report 0.
    void SetReport(uint8_t address, uint64_t t, const Bytes& data, uint8_t reportType = 2,
                   int32_t status = 0) {
        const uint64_t id = NextId();
        Bytes setup = {0x21, 9, 0, reportType, 0, 0, 0, 0};
        Put(setup, 6, data.size(), 2);
        Submit(id, 2, 0x00, address, t, setup, data, static_cast<uint32_t>(data.size()));
        Complete(id, 2, 0x00, address, t, {}, status, false);
    }

    // The bytes of a frame whose capture kept only `kept` of them (a snap length).
    void CutLast(size_t kept) { m_frames.back().bytes.resize(kept); }

    // text2pcap's input: each frame's time (%H:%M:%S.%f from 10:00:00), then its bytes by offset.
    std::string HexDump() const {
        std::string text;
        char buf[64];
        for (const Frame& f : m_frames) {
            const uint64_t s = 36000 + f.timeUs / 1'000'000;
            std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%06u ", static_cast<unsigned>(s / 3600),
                          static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60),
                          static_cast<unsigned>(f.timeUs % 1'000'000));
            text += buf;
            for (size_t i = 0; i < f.bytes.size(); ++i) {
                if (i % 16 == 0) {
                    std::snprintf(buf, sizeof buf, "%s%06zx", i == 0 ? "" : "\n", i);
                    text += buf;
                }
                std::snprintf(buf, sizeof buf, " %02x", f.bytes[i]);
                text += buf;
            }
            text += "\n\n";
        }
        return text;
    }

    // A pcap file of the frames (microsecond times from 2024-01-01).
    Bytes Pcap() const {
        Bytes file(24, 0);
        Put(file, 0, 0xA1B2C3D4, 4);
        Put(file, 4, 2, 2);
        Put(file, 6, 4, 2);
        Put(file, 16, 262144, 4);
        Put(file, 20, static_cast<uint32_t>(m_link), 4);
        for (const Frame& f : m_frames) {
            Bytes record(16, 0);
            const uint64_t t = 1704067200ull * 1'000'000 + f.timeUs;
            Put(record, 0, t / 1'000'000, 4);
            Put(record, 4, t % 1'000'000, 4);
            Put(record, 8, f.bytes.size(), 4);
            Put(record, 12, f.bytes.size(), 4);
            file.insert(file.end(), record.begin(), record.end());
            file.insert(file.end(), f.bytes.begin(), f.bytes.end());
        }
        return file;
    }

    uint8_t bus = 1;

  private:
    uint64_t NextId() { return 0xFFFF888012340000ull + 0x100 * ++m_ids; }

    void Submit(uint64_t id, uint8_t transfer, uint8_t endpoint, uint8_t address, uint64_t t,
                const Bytes& setup, const Bytes& data, uint32_t length) {
        if (m_link == kUsbPcap) {
            if (transfer == 2) {
                Bytes stage = setup;
                UsbPcap(id, 0, 0x0008, false, endpoint, address, t, 0, stage, transfer);
                if (!data.empty()) UsbPcap(id, 0, 0x0008, false, endpoint, address, t, 1, data, transfer);
            } else {
                UsbPcap(id, 0, 0x0009, false, endpoint, address, t, 0, data, transfer);
            }
            return;
        }
        Usbmon(id, 'S', transfer, endpoint, address, t, setup.empty() ? nullptr : &setup, kInProgress, length,
               data, (endpoint & 0x80) != 0 ? '<' : 0);
    }

    void Complete(uint64_t id, uint8_t transfer, uint8_t endpoint, uint8_t address, uint64_t t,
                  const Bytes& data, int32_t status, bool in) {
        if (m_link == kUsbPcap) {
            // USBD_STATUS: done, stalled, canceled, or a device error.
            const uint32_t usbd = status == 0           ? 0u
                                  : status == kUnlinked ? 0xC0010000u
                                  : status == kStall    ? 0xC0000004u
                                                        : 0xC0000011u;
            if (transfer == 2) {
                if (!data.empty()) UsbPcap(id, usbd, 0x0008, true, endpoint, address, t, 1, data, transfer);
                UsbPcap(id, usbd, 0x0008, true, endpoint, address, t, 2, {}, transfer);
            } else {
                UsbPcap(id, usbd, 0x0009, true, endpoint, address, t, 0, data, transfer);
            }
            return;
        }
        Usbmon(id, 'C', transfer, endpoint, address, t, nullptr, status,
               in ? static_cast<uint32_t>(data.size()) : 64, data, in ? 0 : '>');
    }

    void Usbmon(uint64_t id, char event, uint8_t transfer, uint8_t endpoint, uint8_t address, uint64_t t,
                const Bytes* setup, int32_t status, uint32_t length, const Bytes& data, char noData) {
        const size_t header = m_link == kUsbmonShort ? 48 : 64;
        Bytes b(header, 0);
        Put(b, 0, id, 8);
        b[8] = static_cast<uint8_t>(event);
        b[9] = transfer;
        b[10] = endpoint;
        b[11] = address;
        Put(b, 12, bus, 2);
        b[14] = setup != nullptr ? 0 : '-';
        b[15] = data.empty() ? static_cast<uint8_t>(noData) : 0;
        Put(b, 16, 1704067200 + t / 1'000'000, 8);
        Put(b, 24, t % 1'000'000, 4);
        Put(b, 28, static_cast<uint32_t>(status), 4);
        Put(b, 32, length, 4);
        Put(b, 36, data.size(), 4);
        if (setup != nullptr) std::copy(setup->begin(), setup->end(), b.begin() + 40);
        if (header == 64 && transfer == 1) Put(b, 48, 1, 4);
        b.insert(b.end(), data.begin(), data.end());
        m_frames.push_back(Frame{t, b});
    }

    void UsbPcap(uint64_t id, uint32_t status, uint16_t function, bool fromDevice, uint8_t endpoint,
                 uint8_t address, uint64_t t, uint8_t stage, const Bytes& data, uint8_t transfer) {
        const size_t header = transfer == 2 ? 28 : 27;
        Bytes b(header, 0);
        Put(b, 0, header, 2);
        Put(b, 2, id, 8);
        Put(b, 10, status, 4);
        Put(b, 14, function, 2);
        b[16] = fromDevice ? 1 : 0;
        Put(b, 17, bus, 2);
        Put(b, 19, address, 2);
        b[21] = endpoint;
        b[22] = transfer;
        Put(b, 23, data.size(), 4);
        if (transfer == 2) b[27] = stage;
        b.insert(b.end(), data.begin(), data.end());
        m_frames.push_back(Frame{t, b});
    }

    int m_link;
    std::vector<Frame> m_frames;
    uint64_t m_ids = 0;
};

}  // namespace brivon::test::usb
