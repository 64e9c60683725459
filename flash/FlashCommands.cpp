// Flash-command devices: request frames, their CRC, and the six exchanges the chip
// identification and the update sequence are built from. Every exchange is one request
// followed by reads of an answer, with its own retry counts and waits; none of them shows
// anything or writes a trace line.
#include <algorithm>
#include <cstring>

#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Bytes.h"

namespace brivon {
namespace {

constexpr uint32_t kGroupChipIds[] = {0x3010, 0x3011, 0x5006, 0x5111, 0x5112, 0x6006, 0x6007};

// Offsets of the request frame.
constexpr size_t kOffCommand = 1;
constexpr size_t kOffReserved = 3;
constexpr size_t kOffDataLength = 5;
constexpr size_t kOffCrc = 7;
constexpr size_t kOffSize = 9;
constexpr size_t kOffAddress = 13;

// Reads and waits of the exchanges.
constexpr int kReadAttempts = 5;           // ReadFlash, ReadChipId
constexpr int kEraseAttempts = 3;          // EraseFlash
constexpr int kPolledEraseReads = 20;      // EraseFlashPolled
constexpr int kWriteReads = 20;            // WriteFlash
constexpr uint32_t kEraseSettleMs = 1000;  // after the (first) erase request
constexpr uint32_t kEraseResendMs = 200;   // after each re-sent erase request
constexpr uint32_t kErasePollMs = 500;     // between polls of a long erase

uint32_t CapCount(uint32_t count) {
    return std::min(count, kFlashMaxData);
}

enum class Answer {
    None,   // no report in time, or the read failed
    Stray,  // a report that does not belong to the request
    Match,
};

// Reads one answer into g_recvBuf. It belongs to `command` when it starts 00 05, carries a
// zero reserved word and then the command code; bytes 6 to 17 are not looked at.
Answer ReadAnswer(CHid& hid, uint16_t command) {
    if (hid.ReadHid(g_recvBuf, sizeof g_recvBuf) != kReadOk) {
        return Answer::None;
    }
    const std::span<const uint8_t> answer(g_recvBuf);
    const bool match = answer[0] == 0x00 && answer[1] == kFlashFrameType && GetLe16(answer, 2) == 0 &&
                       GetLe16(answer, 4) == command;
    return match ? Answer::Match : Answer::Stray;
}

// ReadFlash and ReadChipId: a failed read re-sends the request (after the last read too), a
// stray answer is passed over. On a match `count` bytes (at most 46) of answer data are copied.
template <typename Send>
int ReadExchange(CHid& hid, uint16_t command, uint8_t* buffer, uint32_t count, Send send) {
    send();
    for (int i = 0; i < kReadAttempts; ++i) {
        const Answer answer = ReadAnswer(hid, command);
        if (answer == Answer::None) {
            send();
        } else if (answer == Answer::Match) {
            std::memcpy(buffer, g_recvBuf + kFlashAnswerDataOffset, CapCount(count));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int IsGroupChip(uint32_t chipId) {
    return std::find(std::begin(kGroupChipIds), std::end(kGroupChipIds), chipId) != std::end(kGroupChipIds)
               ? 1
               : 0;
}

uint16_t CalcCrc16(const uint8_t* bytes, int32_t length) {
    static constexpr uint16_t kXor[2] = {0x0000, 0xA001};
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const unsigned b = (byte ^ crc) & 1u;
            crc = static_cast<uint16_t>((crc >> 1) ^ kXor[b]);
            byte = static_cast<uint8_t>(byte >> 1);
        }
    }
    return crc;
}

int CUpdateDlg::SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                                 uint16_t command, int withCrc) {
    uint8_t frame[64] = {};
    const std::span<uint8_t> f(frame);
    frame[0] = kFlashFrameType;
    const uint32_t n = CapCount(count);
    PutLe16(f, kOffCommand, command);
    PutLe16(f, kOffReserved, 0);
    PutLe16(f, kOffDataLength, static_cast<uint16_t>(n));
    PutLe32(f, kOffSize, size);
    PutLe32(f, kOffAddress, address);
    // The CRC covers the data bytes only; a frame without data has the CRC of no bytes.
    const int32_t crcLength = data != nullptr ? static_cast<int32_t>(n) : 0;
    PutLe16(f, kOffCrc, withCrc != 0 ? CalcCrc16(data, crcLength) : uint16_t{0});
    if (data == nullptr) {
        return m_hid.WriteHid(frame, kFlashFrameHeaderSize);
    }
    std::memcpy(frame + kFlashFrameHeaderSize, data, n);
    return m_hid.WriteHid(frame, kFlashFrameHeaderSize + n);
}

int CUpdateDlg::ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address) {
    return ReadExchange(m_hid, FLASH_CMD_READ, buffer, count,
                        [&] { SendFlashCommand(nullptr, count, address, count, FLASH_CMD_READ, 0); });
}

int CUpdateDlg::ReadChipId(uint8_t* buffer, uint32_t count) {
    return ReadExchange(m_hid, FLASH_CMD_CHIP_ID, buffer, count,
                        [&] { SendFlashCommand(nullptr, count, 0, count, FLASH_CMD_CHIP_ID, 0); });
}

int CUpdateDlg::EraseFlash(uint32_t address, uint32_t size) {
    SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
    m_clock.SleepMs(kEraseSettleMs);
    for (int i = 0; i < kEraseAttempts; ++i) {
        if (ReadAnswer(m_hid, FLASH_CMD_ERASE) == Answer::Match) {
            return 1;
        }
        SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
        m_clock.SleepMs(kEraseResendMs);
    }
    return 0;
}

int CUpdateDlg::EraseFlashPolled(uint32_t address, uint32_t size) {
    SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
    m_clock.SleepMs(kEraseSettleMs);
    for (int i = 0; i < kPolledEraseReads; ++i) {
        if (ReadAnswer(m_hid, FLASH_CMD_ERASE) == Answer::Match) {
            return 1;
        }
        m_clock.SleepMs(kErasePollMs);
    }
    return 0;
}

int CUpdateDlg::WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size, int image) {
    const uint16_t command = image != 0 ? FLASH_CMD_WRITE_IMAGE : FLASH_CMD_WRITE;
    SendFlashCommand(data, count, address, size, command, IsGroupChip(m_nChipId));
    for (int i = 0; i < kWriteReads; ++i) {
        if (ReadAnswer(m_hid, command) == Answer::Match) {
            return 1;
        }
    }
    return 0;
}

int CUpdateDlg::RunFirmware() {
    SendFlashCommand(nullptr, 0, 0, 0, FLASH_CMD_RUN, 0);
    return ReadAnswer(m_hid, FLASH_CMD_RUN) == Answer::Match ? 1 : 0;
}

}  // namespace brivon
