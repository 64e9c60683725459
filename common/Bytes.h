// Little-endian field access over byte buffers. Every wire format and file
// format of the tool is little-endian; nothing casts a struct over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brivon {

inline uint16_t GetLe16(std::span<const uint8_t> b, size_t off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

inline uint32_t GetLe32(std::span<const uint8_t> b, size_t off) {
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

inline uint64_t GetLe64(std::span<const uint8_t> b, size_t off) {
    return static_cast<uint64_t>(GetLe32(b, off)) | (static_cast<uint64_t>(GetLe32(b, off + 4)) << 32);
}

inline void PutLe16(std::span<uint8_t> b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(std::span<uint8_t> b, size_t off, uint32_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
    b[off + 2] = static_cast<uint8_t>(v >> 16);
    b[off + 3] = static_cast<uint8_t>(v >> 24);
}

inline void PutLe64(std::span<uint8_t> b, size_t off, uint64_t v) {
    PutLe32(b, off, static_cast<uint32_t>(v));
    PutLe32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace brivon
