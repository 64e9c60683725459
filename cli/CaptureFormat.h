// USB captures as Wireshark records them: the link types the tool writes and replays, the fields
// of each frame's header, and the USB requests and descriptors it makes up or looks for. The one
// place that says where each field lies; the capture writer and the capture reader both read it.
//
// A capture holds the USB traffic of a bus, not HID reports: a report the tool writes is an
// interrupt OUT transfer (or a SET_REPORT control transfer on a pad without an OUT endpoint) of
// the 64 bytes behind report id 0; a report it reads, an interrupt IN transfer of 64 bytes. Each
// transfer is a request the host submits and its completion, two frames with the same id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brivon::cli::capture {

// Link types (the same numbers in pcap and pcapng).
inline constexpr int kLinkUsbLinux = 189;         // usbmon, 48-byte header
inline constexpr int kLinkUsbLinuxMmapped = 220;  // usbmon, 64-byte header: what Wireshark records on Linux
inline constexpr int kLinkUsbPcap = 249;          // USBPcap, on Windows

// usbmon's header (the Linux kernel's usbmon binary interface): in the byte order of the machine
// that recorded it, which libpcap turns into the reading machine's.
namespace usbmon {
inline constexpr size_t kId = 0;          // 64 bits: the transfer's id, on its submit and completion
inline constexpr size_t kEvent = 8;       // 'S' submitted, 'C' completed, 'E' could not be submitted
inline constexpr size_t kTransfer = 9;    // kTransfer... below
inline constexpr size_t kEndpoint = 10;   // endpoint number, bit 7 set for IN
inline constexpr size_t kDevice = 11;     // the device's address on its bus
inline constexpr size_t kBus = 12;        // 16 bits
inline constexpr size_t kSetupFlag = 14;  // 0: kSetup holds the setup packet
inline constexpr size_t kDataFlag = 15;   // 0: data follow the header; '<' or '>': none of this direction
inline constexpr size_t kSeconds = 16;    // 64 bits
inline constexpr size_t kMicroseconds = 24;
inline constexpr size_t kStatus = 28;      // signed 32 bits: 0 done, -115 on a submit, else -errno
inline constexpr size_t kLength = 32;      // bytes asked for (submit) or transferred (completion)
inline constexpr size_t kDataLength = 36;  // data bytes behind the header
inline constexpr size_t kSetup = 40;       // 8 bytes
inline constexpr size_t kShortSize = 48;   // link type 189 ends here
inline constexpr size_t kInterval = 48;    // 32 bits: the polling interval of an interrupt endpoint
inline constexpr size_t kDescriptors =
    60;  // 32 bits: isochronous descriptors (16 bytes each) before the data
inline constexpr size_t kSize = 64;
inline constexpr size_t kIsoDescriptorSize = 16;
inline constexpr uint8_t kSubmit = 'S';
inline constexpr uint8_t kComplete = 'C';
inline constexpr uint8_t kSubmitError = 'E';
inline constexpr uint8_t kNoSetup = '-';
inline constexpr uint8_t kNoDataIn = '<';   // an IN request's submit: its data come with the completion
inline constexpr uint8_t kNoDataOut = '>';  // an OUT request's completion: its data went with the submit
inline constexpr int32_t kInProgress = -115;
// Statuses of a transfer the host took back itself (the reader closed the device, it left): no
// failure of the device.
inline constexpr int32_t kUnlinked = -2;    // -ENOENT
inline constexpr int32_t kReset = -104;     // -ECONNRESET
inline constexpr int32_t kShutdown = -108;  // -ESHUTDOWN
}  // namespace usbmon

// USBPcap's header: little-endian.
namespace usbpcap {
inline constexpr size_t kHeaderLength = 0;  // 16 bits: where the data begin
inline constexpr size_t kIrpId = 2;         // 64 bits: the transfer's id, on its submit and completion
inline constexpr size_t kStatus = 10;       // 32 bits, USBD_STATUS: 0 done
inline constexpr size_t kFunction = 14;     // 16 bits, URB_FUNCTION_...
inline constexpr size_t kInfo = 16;         // bit 0: kFromDevice
inline constexpr size_t kBus = 17;          // 16 bits: the root hub's number
inline constexpr size_t kDevice = 19;       // 16 bits: the device's address
inline constexpr size_t kEndpoint = 21;     // endpoint number, bit 7 set for IN
inline constexpr size_t kTransfer = 22;     // kTransfer... below
inline constexpr size_t kDataLength = 23;   // 32 bits
inline constexpr size_t kSize = 27;
inline constexpr size_t kStage = 27;  // control transfers: kStage... below
inline constexpr size_t kControlSize = 28;
inline constexpr uint8_t kFromDevice = 0x01;  // the completion, on its way back from the device
inline constexpr uint8_t kStageSetup = 0;
inline constexpr uint8_t kStageData = 1;
inline constexpr uint32_t kCanceled = 0xC0010000;  // USBD_STATUS_CANCELED
}  // namespace usbpcap

// Transfer types, in both headers.
inline constexpr uint8_t kTransferIsochronous = 0;
inline constexpr uint8_t kTransferInterrupt = 1;
inline constexpr uint8_t kTransferControl = 2;
inline constexpr uint8_t kEndpointIn = 0x80;

// A control transfer's setup packet.
namespace usb_setup {
inline constexpr size_t kRequestType = 0;
inline constexpr size_t kRequest = 1;
inline constexpr size_t kValue = 2;   // 16 bits
inline constexpr size_t kIndex = 4;   // 16 bits
inline constexpr size_t kLength = 6;  // 16 bits
inline constexpr size_t kSize = 8;
}  // namespace usb_setup
inline constexpr uint8_t kRequestTypeStandardIn = 0x80;  // device to host, standard, device
inline constexpr uint8_t kRequestTypeClassOut = 0x21;    // host to device, class, interface
inline constexpr uint8_t kGetDescriptor = 6;
inline constexpr uint8_t kSetReport = 9;
inline constexpr uint8_t kDescriptorDevice = 1;
inline constexpr uint8_t kDescriptorConfiguration = 2;
inline constexpr uint8_t kReportTypeOutput = 2;  // the high byte of SET_REPORT's value

// The device descriptor: the ids are what names a gamepad in a capture.
namespace usb_device_descriptor {
inline constexpr size_t kVendor = 8;    // 16 bits
inline constexpr size_t kProduct = 10;  // 16 bits
inline constexpr size_t kSize = 18;
}  // namespace usb_device_descriptor

// The bytes of a report on the wire: what follows report id 0.
inline constexpr size_t kReportPayload = 64;

// The bus and address `text` names: "BUS:ADDRESS" or "usb:BUS:ADDRESS", decimal (lsusb's "001:005"
// as well). Nothing for any other text.
struct BusAddress {
    uint16_t bus = 0;
    uint8_t address = 0;
    bool operator==(const BusAddress&) const = default;
    auto operator<=>(const BusAddress&) const = default;
};
std::optional<BusAddress> ParseBusAddress(const std::string& text);
// "usb:BUS:ADDRESS": the path of a gamepad replayed from a capture.
std::string BusAddressPath(BusAddress at);

// Whether `head`, a file's first bytes (12 are enough), begins a pcap or a pcapng file.
bool IsCaptureHead(std::span<const uint8_t> head);
// Whether the file at `path` begins as a capture does (one that cannot be read does not).
bool IsCaptureFile(const std::string& path);

}  // namespace brivon::cli::capture
