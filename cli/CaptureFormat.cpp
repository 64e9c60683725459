#include "cli/CaptureFormat.h"

#include <array>

#include "common/Bytes.h"
#include "firmware/FirmwareFile.h"

namespace brivon::cli::capture {
namespace {

// A few decimal digits, up to `limit`.
std::optional<uint32_t> Number(const std::string& text, uint32_t limit) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

}  // namespace

std::optional<BusAddress> ParseBusAddress(const std::string& text) {
    std::string rest = text;
    if (rest.rfind("usb:", 0) == 0) rest.erase(0, 4);
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::optional<uint32_t> bus = Number(rest.substr(0, colon), 0xFFFF);
    const std::optional<uint32_t> address = Number(rest.substr(colon + 1), 0xFF);
    if (!bus || !address) return std::nullopt;
    return BusAddress{static_cast<uint16_t>(*bus), static_cast<uint8_t>(*address)};
}

std::string BusAddressPath(BusAddress at) {
    return "usb:" + std::to_string(at.bus) + ":" + std::to_string(at.address);
}

bool IsCaptureHead(std::span<const uint8_t> head) {
    if (head.size() < 4) return false;
    const uint32_t magic = GetLe32(head, 0);
    // pcap, in either byte order, with microsecond or nanosecond times.
    for (const uint32_t pcap : {0xA1B2C3D4u, 0xA1B23C4Du}) {
        if (magic == pcap || magic == __builtin_bswap32(pcap)) return true;
    }
    // pcapng: a section header block, whose byte-order magic follows its length.
    if (magic != 0x0A0D0D0Au || head.size() < 12) return false;
    const uint32_t order = GetLe32(head, 8);
    return order == 0x1A2B3C4Du || order == 0x4D3C2B1Au;
}

bool IsCaptureFile(const std::string& path) {
    // Opened as a transcript is: a regular file only, without waiting on anything else.
    CFirmwareFile file;
    if (file.Open(path) == 0) return false;
    std::array<uint8_t, 12> head{};
    const int32_t got = file.Read(head.data(), static_cast<uint32_t>(head.size()));
    return got > 0 && IsCaptureHead(std::span<const uint8_t>(head.data(), static_cast<size_t>(got)));
}

}  // namespace brivon::cli::capture
