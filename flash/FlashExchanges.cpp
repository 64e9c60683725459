// The six exchanges of the flash command protocol. Each is one request followed by reads of an
// answer, with its own retry counts and waits; none of them shows anything or writes a trace
// line.
//
// An answer carries its request's command code and nothing else of it: the answer to one read
// looks like the answer to the next. So every exchange begins by reading off the reports already
// queued, and then waits for the answers still owed to earlier requests of its own command (one
// that came after its exchange gave up and sent the request again, or a re-send's): taken for the
// answer to this request they would pass a request the device never carried out, or another
// address's bytes. Its own re-sends do not matter: an answer to an earlier send of the same
// request is as good as one to the last.
//
// The waits follow the pad's pace. A read of an answer lasts the channel's read time-out (10 ms
// once a file is confirmed), or twice the longest answer time the pad has shown lately when that
// is longer: a pad that answers in 30 ms is not sent each read three times. The waits cost
// nothing while the pad answers: a read ends as its answer comes.
#include <algorithm>
#include <cstring>

#include "common/Bytes.h"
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
// A later erase request is answered within the time the first took and this much more.
constexpr uint32_t kEraseMarginMs = 500;

uint32_t CeilMs(uint64_t us) {
    return static_cast<uint32_t>(std::min<uint64_t>((us + 999) / 1000, UINT32_MAX));
}

}  // namespace

CFlashBootloader::CFlashBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer,
                                   IUpdateSession& session)
    : m_hid(hid), m_clock(clock), m_transfer(transfer), m_session(session) {}

uint32_t CFlashBootloader::AnswerWaitMs() const {
    const uint32_t paced = std::min(CeilMs(2 * m_paceUs), kMaxAnswerWaitMs);
    return std::max(m_hid.ReadTimeout(), paced);
}

void CFlashBootloader::NoteAnswerTime(uint64_t us) {
    m_paceUs = std::max(us, m_paceUs - m_paceUs / 8);
}

void CFlashBootloader::CountOff(const uint8_t* answer) {
    const std::span<const uint8_t> a(answer, sizeof m_recvBuf);
    if (a[flash_answer::kReportByte] != 0x00 || a[flash_answer::kType] != kFlashFrameType ||
        GetLe16(a, flash_answer::kReserved) != 0) {
        return;  // no answer of this protocol: it answers no request
    }
    const uint16_t command = GetLe16(a, flash_answer::kCommand);
    if (command < kCommandSlots && m_owed[command].count > 0) {
        --m_owed[command].count;
    }
}

ReadResult CFlashBootloader::ReadWithin(uint32_t timeoutMs) {
    const uint32_t channelTimeoutMs = m_hid.ReadTimeout();
    m_hid.SetReadTimeout(timeoutMs);
    const ReadResult read = m_hid.ReadHid(m_recvBuf, sizeof m_recvBuf);
    m_hid.SetReadTimeout(channelTimeoutMs);
    if (read == kReadOk) {
        CountOff(m_recvBuf);
    }
    return read;
}

CFlashBootloader::Answer CFlashBootloader::ReadAnswer(uint16_t command, uint32_t timeoutMs) {
    if (ReadWithin(timeoutMs) != kReadOk) {
        return Answer::None;
    }
    return FlashAnswerMatches(m_recvBuf, command) ? Answer::Match : Answer::Stray;
}

bool CFlashBootloader::BeginExchange(uint16_t command) {
    if (m_stop.stop_requested()) {
        return false;  // stopped: no new exchange begins
    }
    m_hid.DrainInput([this](const uint8_t* payload) { CountOff(payload); });
    Owed& owed = m_owed[command];
    const uint64_t horizonUs = uint64_t{kOwedAnswerWaits} * AnswerWaitMs() * 1000;
    while (owed.count > 0) {
        const uint64_t now = m_clock.NowUs();
        const uint64_t untilUs = owed.lastSentUs + horizonUs;
        if (now >= untilUs) {
            break;
        }
        const ReadResult read = ReadWithin(std::min(AnswerWaitMs(), CeilMs(untilUs - now)));
        if (read != kReadOk && read != kReadTimeout) {
            break;  // the pad has gone: nothing more comes
        }
    }
    owed.count = 0;  // what has not come by now is taken as lost
    return true;
}

// ReadFlash and ReadChipId: a failed read re-sends the request (after the last read too), a stray
// answer is passed over. On a match `count` bytes (at most 46) of answer data are copied.
template <typename Send>
bool CFlashBootloader::ReadExchange(uint16_t command, uint8_t* buffer, uint32_t count, Send send) {
    const uint32_t waitMs = AnswerWaitMs();
    const uint64_t sentUs = m_clock.NowUs();
    send();
    bool resent = false;
    for (int i = 0; i < kReadAttempts; ++i) {
        const Answer answer = ReadAnswer(command, waitMs);
        if (answer == Answer::None) {
            send();
            resent = true;
        } else if (answer == Answer::Match) {
            if (!resent) {
                NoteAnswerTime(m_clock.NowUs() - sentUs);
            }
            std::memcpy(buffer, m_recvBuf + kFlashAnswerDataOffset, std::min(count, kFlashMaxData));
            return true;
        }
    }
    return false;
}

bool CFlashBootloader::SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                                        uint16_t command, bool withCrc) {
    uint8_t frame[kFlashFrameBufferSize];
    const uint32_t length = BuildFlashRequest(frame, command, data, count, address, size, withCrc);
    const bool written = m_hid.WriteHid(frame, length);
    if (written && command < kCommandSlots) {
        ++m_owed[command].count;
        m_owed[command].lastSentUs = m_clock.NowUs();
    }
    return written;
}

bool CFlashBootloader::ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address) {
    return BeginExchange(FLASH_CMD_READ) && ReadExchange(FLASH_CMD_READ, buffer, count, [&] {
               SendFlashCommand(nullptr, count, address, count, FLASH_CMD_READ, false);
           });
}

bool CFlashBootloader::ReadChipId(uint8_t* buffer, uint32_t count) {
    return BeginExchange(FLASH_CMD_CHIP_ID) && ReadExchange(FLASH_CMD_CHIP_ID, buffer, count, [&] {
               SendFlashCommand(nullptr, count, 0, count, FLASH_CMD_CHIP_ID, false);
           });
}

// The bootloader answers an erase once the area is erased, and takes the next request as soon as
// its answer is in: an erase of a few pages is over in tens of milliseconds, a large one can take
// seconds. So a wait for an erase ends with its answer, read as it comes (reports that answer
// something else are dropped), and lasts its whole time only when none comes.
bool CFlashBootloader::AwaitEraseAnswer(uint64_t deadlineUs, bool sleepIfGone) {
    const uint32_t readTimeoutMs = std::max(m_hid.ReadTimeout(), 1u);
    for (uint64_t now = m_clock.NowUs(); now < deadlineUs; now = m_clock.NowUs()) {
        // The last read ends within a millisecond of the deadline, not a whole read time-out
        // after it; a read waits at least a millisecond, so that time passes on every clock.
        const uint32_t leftMs = CeilMs(deadlineUs - now);
        const ReadResult read = ReadWithin(std::min(readTimeoutMs, leftMs));
        if (read == kReadOk) {
            if (FlashAnswerMatches(m_recvBuf, FLASH_CMD_ERASE)) return true;
        } else if (read != kReadTimeout) {
            if (sleepIfGone) m_clock.SleepMs(leftMs);
            return false;
        }
    }
    return false;
}

// A pad that is slow to erase gets the request again (after the settle time, and with each
// re-send), and each request it took makes it erase the area once more before it answers it.
// A chunk written while it erases would be lost, or erased with the area: the first write waits
// until every request sent has been answered. The pad answers them one after the other, each at
// most one erase after the one before, and an erase takes no longer than the first one took.
void CFlashBootloader::CollectEraseAnswers(uint64_t firstSentUs) {
    Owed& owed = m_owed[FLASH_CMD_ERASE];
    const uint64_t firstTookUs = m_clock.NowUs() - firstSentUs;
    const uint64_t windowUs = std::min<uint64_t>(firstTookUs + uint64_t{kEraseMarginMs} * 1000,
                                                 uint64_t{kEraseAnswerBoundMs} * 1000);
    while (owed.count > 0 && AwaitEraseAnswer(m_clock.NowUs() + windowUs, false)) {
    }
    owed.count = 0;  // a request not answered within its time was not taken
}

bool CFlashBootloader::EraseFlash(uint32_t address, uint32_t size) {
    return Erase(address, size, EraseStyle{kEraseAttempts, kEraseResendMs, true});
}

bool CFlashBootloader::EraseFlashPolled(uint32_t address, uint32_t size) {
    // Its one request is never sent again: once it is answered, no erase of the tool's runs.
    return Erase(address, size, EraseStyle{kPolledEraseReads, kErasePollMs, false});
}

// Both erases: the request, its answer awaited for the settle time, then up to `reads` more reads
// `pauseMs` apart. One that is sent again after each unanswered read may have the pad erase once
// per request it took: its answer is waited for up to the bound after the first request, and the
// answers owed to the others before the exchange ends.
bool CFlashBootloader::Erase(uint32_t address, uint32_t size, const EraseStyle& style) {
    if (!BeginExchange(FLASH_CMD_ERASE)) return false;
    const uint64_t firstSentUs = m_clock.NowUs();
    SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, false);
    bool answered = AwaitEraseAnswer(firstSentUs + uint64_t{kEraseSettleMs} * 1000, true);
    for (int i = 0; !answered && i < style.reads; ++i) {
        answered = ReadAnswer(FLASH_CMD_ERASE, m_hid.ReadTimeout()) == Answer::Match;
        if (!answered) {
            if (style.resend) SendFlashCommand(nullptr, 0, address, size, FLASH_CMD_ERASE, false);
            m_clock.SleepMs(style.pauseMs);
        }
    }
    if (!style.resend) {
        return answered;
    }
    // The re-sends are over, the erase may not be: its answer is still waited for, up to the bound.
    if (!answered && !AwaitEraseAnswer(firstSentUs + uint64_t{kEraseAnswerBoundMs} * 1000, false)) {
        return false;
    }
    CollectEraseAnswers(firstSentUs);
    return true;
}

// The write exchange reads up to 20 times and never sends its request again. Its first read
// waits as long as the pad has shown its answers take, the others the channel's read time-out
// each: 200 ms in all at the transfer time-out, more for a pad slower than that allows.
bool CFlashBootloader::WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size,
                                  bool image) {
    const uint16_t command = image ? FLASH_CMD_WRITE_IMAGE : FLASH_CMD_WRITE;
    if (!BeginExchange(command)) return false;
    const uint32_t firstReadMs = AnswerWaitMs();
    const uint64_t sentUs = m_clock.NowUs();
    SendFlashCommand(data, count, address, size, command, IsGroupChip(m_nChipId));
    for (int i = 0; i < kWriteReads; ++i) {
        if (ReadAnswer(command, i == 0 ? firstReadMs : m_hid.ReadTimeout()) == Answer::Match) {
            NoteAnswerTime(m_clock.NowUs() - sentUs);
            return true;
        }
    }
    return false;
}

bool CFlashBootloader::RunFirmware() {
    if (!BeginExchange(FLASH_CMD_RUN)) return false;
    SendFlashCommand(nullptr, 0, 0, 0, FLASH_CMD_RUN, false);
    return ReadAnswer(FLASH_CMD_RUN, AnswerWaitMs()) == Answer::Match;
}

}  // namespace brivon
