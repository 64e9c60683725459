// String table blocks as Windows keeps them in a module: block n holds the ids 16(n-1) to
// 16(n-1)+15 as 16 counted UTF-16 strings (an empty one is a bare zero count). The tests read
// the blocks the exe carries and write edited ones into a copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "platform/windows/Win32.h"

namespace brivon::win32::testres {

using StringBlock = std::array<std::wstring, 16>;

inline uint32_t StringBlockNumber(uint32_t id) {
    return id / 16 + 1;
}

// The bytes of a resource of `module`, empty when it is missing.
inline std::span<const uint8_t> ResourceBytes(HMODULE module, const wchar_t* type, const wchar_t* name,
                                              WORD language) {
    HRSRC found = FindResourceExW(module, type, name, language);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return {static_cast<const uint8_t*>(data), SizeofResource(module, found)};
}

// The block with number `block` under `language`; nothing when it is missing or any string
// runs past its end.
inline std::optional<StringBlock> ReadStringBlock(HMODULE module, uint32_t block, WORD language) {
    const auto bytes =
        ResourceBytes(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block), language);  // RT_STRING
    if (bytes.empty()) return std::nullopt;
    StringBlock texts;
    size_t at = 0;
    for (std::wstring& text : texts) {
        if (at + 2 > bytes.size()) return std::nullopt;
        const uint16_t length = GetLe16(bytes, at);
        at += 2;
        if (at + 2u * length > bytes.size()) return std::nullopt;
        for (uint16_t c = 0; c < length; ++c)
            text.push_back(static_cast<wchar_t>(GetLe16(bytes, at + 2u * c)));
        at += 2u * length;
    }
    return texts;
}

// The stored form of a block.
inline std::vector<uint8_t> StringBlockBytes(const StringBlock& texts) {
    std::vector<uint8_t> bytes;
    const auto put16 = [&bytes](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (const std::wstring& text : texts) {
        put16(static_cast<uint16_t>(text.size()));
        for (wchar_t c : text) put16(static_cast<uint16_t>(c));
    }
    return bytes;
}

}  // namespace brivon::win32::testres
