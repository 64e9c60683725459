// The six exchanges of the flash command protocol. Each is one request followed by reads of an
// answer, with its own retry counts and waits; none of them shows anything or writes a trace
// line. Each begins by reading off the reports already queued: they answer earlier requests
// (one that came after its exchange gave up, or came twice), and taken for the answer to this
// request they would pass a request the device never carried out. Its own re-sends do not: an
// answer to an earlier send of the same request is as good as one to the last.
#include <algorithm>
#include <cstring>

#include "flash/FlashBootloader.h"

namespace brivon {
namespace {

constexpr int kReadAttempts = 5;           // ReadFlash, ReadChipId
constexpr int kEraseAttempts = 3;          // EraseFlash
constexpr int kPolledEraseReads = 20;      // EraseFlashPolled
constexpr int kWriteReads = 20;            // WriteFlash
constexpr uint32_t kEraseSettleMs = 1000;  // longest wait for the (first) erase request's answer
constexpr uint32_t kEraseResendMs = 200;   // after each re-sent erase request
constexpr uint32_t kErasePollMs = 500;     // between polls of a long erase

}  // namespace

CFlashBootloader::CFlashBootloader(CHid& hid, IClock& clock) : m_hid(hid), m_clock(clock) {}

CFlashBootloader::Answer CFlashBootloader::ReadAnswer(uint16_t command) {
    if (m_hid.ReadHid(m_recvBuf, sizeof m_recvBuf) != kReadOk) {
        return Answer::None;
    }
    return FlashAnswerMatches(m_recvBuf, command) ? Answer::Match : Answer::Stray;
}

// ReadFlash and ReadChipId: a failed read re-sends the request (after the last read too), a stray
// answer is passed over. On a match `count` bytes (at most 46) of answer data are copied.
template <typename Send>
int CFlashBootloader::ReadExchange(uint16_t command, uint8_t* buffer, uint32_t count, Send send) {
    send();
    for (int i = 0; i < kReadAttempts; ++i) {
        const Answer answer = ReadAnswer(command);
        if (answer == Answer::None) {
            send();
        } else if (answer == Answer::Match) {
            std::memcpy(buffer, m_recvBuf + kFlashAnswerDataOffset, std::min(count, kFlashMaxData));
            return 1;
        }
    }
    return 0;
}

int CFlashBootloader::SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                                       uint16_t command, int withCrc) {
    uint8_t frame[kFlashFrameBufferSize];
    const uint32_t length = BuildFlashRequest(frame, command, data, count, address, size, withCrc != 0);
    return m_hid.WriteHid(frame, length);
}

void CFlashBootloader::BeginExchange() {
    m_hid.DrainInput();
}

int CFlashBootloader::ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address) {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    BeginExchange();
    return ReadExchange(FLASH_CMD_READ, buffer, count,
                        [&] { SendFlashCommand(nullptr, count, address, count, FLASH_CMD_READ, 0); });
}

int CFlashBootloader::ReadChipId(uint8_t* buffer, uint32_t count) {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    BeginExchange();
    return ReadExchange(FLASH_CMD_CHIP_ID, buffer, count,
                        [&] { SendFlashCommand(nullptr, count, 0, count, FLASH_CMD_CHIP_ID, 0); });
}

// The bootloader answers an erase once the area is erased, and takes the next request as soon as
// its answer is in: an erase of a few pages is over in tens of milliseconds, a large one can take
// most of a second. So the wait after the erase request ends with its answer, read as it comes
// (reports that answer something else are dropped), and lasts the whole settle time only when
// none comes. A read that fails at once (the pad has gone) cannot mark time: the rest of the
// settle time is slept, as before, and the re-sends or polls that follow find what is left.
bool CFlashBootloader::AwaitEraseAnswer() {
    const uint64_t deadlineUs = m_clock.NowUs() + uint64_t{kEraseSettleMs} * 1000;
    const uint32_t readTimeoutMs = m_hid.m_nReadTimeout;
    bool matched = false;
    for (uint64_t now = m_clock.NowUs(); !matched && now < deadlineUs; now = m_clock.NowUs()) {
        // The last read ends within a millisecond of the settle time, not a whole read time-out
        // after it; a read waits at least a millisecond, so that time passes on every clock.
        const uint64_t leftMs = (deadlineUs - now + 999) / 1000;
        m_hid.SetReadTimeout(static_cast<uint32_t>(std::min<uint64_t>(std::max(readTimeoutMs, 1u), leftMs)));
        const uint32_t read = m_hid.ReadHid(m_recvBuf, sizeof m_recvBuf);
        if (read == kReadOk) {
            matched = FlashAnswerMatches(m_recvBuf, FLASH_CMD_ERASE);
        } else if (read != kReadTimeout) {
            m_clock.SleepMs(static_cast<uint32_t>(leftMs));
            break;
        }
    }
    m_hid.SetReadTimeout(readTimeoutMs);
    return matched;
}

int CFlashBootloader::EraseFlash(uint32_t address, uint32_t size) {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    BeginExchange();
    SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
    if (AwaitEraseAnswer()) {
        return 1;
    }
    for (int i = 0; i < kEraseAttempts; ++i) {
        if (ReadAnswer(FLASH_CMD_ERASE) == Answer::Match) {
            return 1;
        }
        SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
        m_clock.SleepMs(kEraseResendMs);
    }
    return 0;
}

int CFlashBootloader::EraseFlashPolled(uint32_t address, uint32_t size) {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    BeginExchange();
    SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, 0);
    if (AwaitEraseAnswer()) {
        return 1;
    }
    for (int i = 0; i < kPolledEraseReads; ++i) {
        if (ReadAnswer(FLASH_CMD_ERASE) == Answer::Match) {
            return 1;
        }
        m_clock.SleepMs(kErasePollMs);
    }
    return 0;
}

int CFlashBootloader::WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size,
                                 int image) {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    const uint16_t command = image != 0 ? FLASH_CMD_WRITE_IMAGE : FLASH_CMD_WRITE;
    BeginExchange();
    SendFlashCommand(data, count, address, size, command, IsGroupChip(m_nChipId));
    for (int i = 0; i < kWriteReads; ++i) {
        if (ReadAnswer(command) == Answer::Match) {
            return 1;
        }
    }
    return 0;
}

int CFlashBootloader::RunFirmware() {
    if (m_hid.StopRequested()) return 0;  // stopped: no new exchange begins
    BeginExchange();
    SendFlashCommand(nullptr, 0, 0, 0, FLASH_CMD_RUN, 0);
    return ReadAnswer(FLASH_CMD_RUN) == Answer::Match ? 1 : 0;
}

}  // namespace brivon
