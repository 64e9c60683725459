// A simulated packet bootloader (product id 0x5750): answers the version request,
// the update request with its verification record, and paces an image transfer
// with one data request per piece it wants, as a gamepad in boot mode does. It
// keeps the image it received so that a test (or the command-line tool) can
// compare it with the firmware file, and it can be told to misbehave at the
// protocol level. Transport faults (silence, leaving, late answers) are
// SimFaults of the simulated HID system.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/SimHidSystem.h"

namespace brivon::sim {

// Frames the device sends on its own just before every answer.
enum class StrayFrame {
    None,
    WrongHeaderByte,  // a copy of the answer whose frame byte 0 is 0x01 instead of 0x00
    UnknownType,      // a copy of the answer with message type 0x17
    UnknownCode,      // a firmware message with the unknown code 0x30
};

struct SimPacketFaults {
    // The data request with this number (1 = the first, counted from the start block on) is
    // replaced by a failure report; 0 = never.
    uint32_t failOnDataRequest = 0;
    uint8_t failureCode = 0x15;  // 0x15 or 0x18
    StrayFrame stray = StrayFrame::None;
};

class SimPacketDevice final : public ISimDeviceModel {
  public:
    enum class Phase {
        Idle,          // nothing asked yet, or the last transfer finished
        Verified,      // the verification record went out; waiting for the start block
        Transferring,  // requesting pieces
        Complete,      // holds the announced size and asked once more; waiting for the finish command
        Finished,      // took the finish command: runs the new image
        Failed,        // reported a failure; waits for a new update request
    };

    struct Status {
        Phase phase = Phase::Idle;
        uint32_t version = 0;       // the version word it reports now
        bool infoReceived = false;  // a start block arrived
        uint32_t announcedVersion = 0;
        uint32_t startAddress = 0;
        uint32_t imageSize = 0;
        std::vector<uint8_t> image;     // bytes received, at most imageSize
        uint32_t bytesBeyondImage = 0;  // data bytes that arrived past the announced size (dropped)
        uint32_t dataRequests = 0;      // data requests sent (resends on a retry not counted)
        uint32_t emptyPieces = 0;       // data packets without payload
        // Over the whole session:
        uint32_t retries = 0;     // retry messages taken
        uint32_t finishes = 0;    // finish commands taken while complete
        uint32_t unexpected = 0;  // well-formed frames it had no use for in its phase
        uint32_t malformed = 0;   // reports or frames it could not parse
    };

    // Empty data packets in a row after which the device gives up with failure code 0x18.
    static constexpr uint32_t kMaxEmptyPieces = 3;

    // family in bits 16-31, variant in bits 8-15, firmware type in bits 0-7.
    static constexpr uint32_t TypeWord(uint16_t family, uint8_t variant, uint8_t type) {
        return (static_cast<uint32_t>(family) << 16) | (static_cast<uint32_t>(variant) << 8) | type;
    }

    SimPacketDevice(uint32_t firmwareTypeWord, uint32_t versionWord);

    void SetFaults(const SimPacketFaults& faults);
    Status GetStatus() const;
    // Every whole frame it received (reassembled from its reports), in order.
    std::vector<std::vector<uint8_t>> ReceivedFrames() const;

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override;

  private:
    using Frame = std::vector<uint8_t>;

    // Forgets the transfer of an earlier update (the counters of the whole session stay).
    void ResetTransfer();
    void HandleFrame(const Frame& frame, std::vector<Frame>& out);
    void HandleFirmware(const Frame& frame, std::vector<Frame>& out);
    void TakeData(const Frame& frame, std::vector<Frame>& out);
    // Asks for the next piece (or reports the failure due on this request).
    void RequestData(std::vector<Frame>& out);
    void Send(const Frame& frame, std::vector<Frame>& out) const;

    mutable std::mutex m_mutex;
    const uint32_t m_typeWord;
    SimPacketFaults m_faults;
    Status m_status;
    bool m_askedOneMore = false;  // the request after the last piece went out
    uint32_t m_emptyInRow = 0;
    Frame m_pending;  // frame bytes of a frame still arriving
    std::vector<Frame> m_frames;
};

}  // namespace brivon::sim
