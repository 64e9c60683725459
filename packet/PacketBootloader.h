// CPacketBootloader: the tool's side of a packet bootloader, over a report channel and a clock: the
// packet family's bootloader of one pad (packet/PacketFamily.h). It owns the transfer state and the
// buffers reports are staged in and read into; the image it sends is the one the user confirmed,
// held in memory in the transfer record. The device paces a transfer: the tool sends nothing of
// the image on its own, it answers each data request with the next piece of at most 32 bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "family/DeviceFamily.h"
#include "firmware/FirmwareChoice.h"
#include "hid/Hid.h"
#include "packet/PacketProtocol.h"
#include "ports/Clock.h"

namespace brivon {

// The transfer state: what the device's next data request gets.
enum class PacketState : uint32_t {
    Idle = 0,       // nothing announced since start: a request is not answered
    Announced = 1,  // the start block is out: the first request gets the image's first piece
    Sending = 2,    // each request gets the next piece; after the last one the state is Finishing
    Finishing = 3,  // the image is out (or no transfer runs): the request after the last piece finishes
};

// Why a packet update ended without completing.
enum class PacketFailure {
    None,
    RequestNotSent,  // the opening request could not be written
    NotInBootMode,   // the device's firmware type is not a boot mode's
    DeviceReported,  // the device reported a failure (codes 0x15, 0x18)
    NoAnswer,        // the device fell silent, or its reads failed, past the bound
    ImageFile,       // no confirmed image to send (none was read, or it is shorter than its header says)
};

// How a run of the update ended.
enum class PacketResult {
    Upgraded,
    NotSelected,  // no file chosen, refused or declined: the selection says why
    Failed,
};

// Packet devices of family 0x0105 take no image older than a minimum that depends on their
// variant (0 and 1: 1.37, 2: 5.02); an image exactly at the minimum must be a release. The
// minimum version, or 0 where the device has none.
uint16_t MinimumFirmwareVersion(uint16_t family, uint8_t variant);

class CPacketBootloader final : public IBootloader {
  public:
    // `transfer` is the record the selection fills in and the transfer reads; `session` hears what
    // happens and chooses the file. Both outlive this object.
    CPacketBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer, IUpdateSession& session);
    CPacketBootloader(const CPacketBootloader&) = delete;
    CPacketBootloader& operator=(const CPacketBootloader&) = delete;

    // ---- IBootloader ----
    void ReadVersion() override { ReadPacketVersion(); }
    // The device has answered as a packet pad (a version report or a verification record) since
    // the last ForgetAnswers. Devices of other kinds share the packet pads' ids: one that never
    // answered is sent nothing but the version query.
    bool AnsweredAsGamepad() const override { return m_bAnsweredAsPad.load(); }
    void ForgetAnswers() override { m_bAnsweredAsPad = false; }
    void ResetUpdateState() override { ResetState(); }
    // The first section of a file, not older than the minimum of the device's family and variant
    // (from its last verification record).
    DeviceFacts Facts() const override;
    std::optional<ConfirmedRefusal> CheckConfirmed(const FirmwareSectionHeader&) const override {
        return std::nullopt;
    }
    // The device is told about the image; it answers with its first data request.
    void OnSectionConfirmed() override { AnnounceFirmware(); }
    // Opens the update; once the device says it is in boot mode the file is chosen and
    // confirmed, the image announced, and each data request answered until the device is done.
    UpdateEnd RunUpdate(std::stop_token stop, bool verify) override;

    // ---- outgoing frames ----
    // Every MSG_FIRMWARE packet: commands in one report, image data in pieces of at most 39
    // frame bytes. Reports failures by trace lines only.
    void SendFirmwarePacket(uint8_t code, const uint8_t* payload = nullptr, int32_t length = 0);
    // The five-byte messages of the other types; whether the channel wrote it.
    bool SendShortMessage(uint8_t type, uint8_t body);
    // SET_FIRMWARE_INFO with the start block of `info`.
    void SendFirmwareInfo(const UpdateInfo& info);
    // SET_FIRMWARE_DATA with one piece of the image.
    void SendFirmwareData(const uint8_t* data, int32_t length);

    // ---- the version ----
    // Asks for the version and reads until a version report arrives (or the reads run out);
    // every other frame that arrives meanwhile is handled as during an update.
    void ReadPacketVersion();

    // ---- the update (on the worker) ----
    // Opens the update and reads until it has ended.
    PacketResult PacketUpdate();
    // Handles one received frame (`frame` points at its first byte).
    void OnPacketMessage(const uint8_t* frame, uint16_t length);
    // Decodes a verification record.
    void OnVerificationId(const uint8_t* record);
    // Handles the body of a MSG_FIRMWARE report (`body` points at its code byte).
    void OnFirmwareMessage(const uint8_t* body);
    // Ends the transfer: later data requests are not answered with data.
    void StopPacketUpdate();
    // Ends the transfer as failed and tells the user.
    void ReportUpdateFailure(PacketFailure why);
    // The selection confirmed the transfer record's section: sends its start block; the device
    // answers with its first data request.
    void AnnounceFirmware();

    // ---- state ----
    PacketState State() const { return m_state.load(); }
    bool Stopped() const { return m_bStopped.load(); }
    uint32_t FirmwareType() const { return m_nFirmwareType.load(); }
    uint16_t FirmwareFamily() const { return m_nFirmwareFamily; }
    uint8_t FirmwareVariant() const { return m_nFirmwareVariant; }
    PacketFailure LastFailure() const { return m_failure; }
    // No update runs and none is in progress: data requests are ignored until the next
    // confirmed selection.
    void ResetState();

  private:
    // The device in boot mode asks for its image: the file is chosen, checked and confirmed, and
    // its image announced. True when confirmed.
    bool SelectFirmware();
    // A version report arrived (0x5A5A5A5A included: the device may send any word).
    void OnVersionReport(uint32_t word);
    ReadResult ReadStep();
    void ServeDataRequest();
    uint32_t NextPiece();
    void LastPieceSent();

    CHid& m_hid;
    IClock& m_clock;
    FirmwareTransfer& m_transfer;
    IUpdateSession& m_session;
    // The running update's stop request; a token that never stops outside an update.
    std::stop_token m_stop;
    // How this update's choice of the file ended, and whether a file was confirmed in it.
    FirmwareSelection m_selection;
    bool m_bConfirmed = false;

    std::atomic<PacketState> m_state{PacketState::Idle};
    std::atomic<bool> m_bStopped{true};
    std::atomic<uint32_t> m_nFirmwareType{0};
    uint16_t m_nFirmwareFamily = 0;
    uint8_t m_nFirmwareVariant = 0;
    // Set when this update's last image piece went out; the device's next data request is then
    // answered with the finish command. Cleared when the update ends.
    std::atomic<bool> m_bTransferDone{false};
    std::atomic<bool> m_bAnsweredAsPad{false};
    // The version word of the last version report (0x5A5A5A5A until one arrives).
    std::atomic<uint32_t> m_nReportedVersion{0};
    PacketResult m_result = PacketResult::Failed;
    PacketFailure m_failure = PacketFailure::None;

    uint8_t m_sendBuffer[kPacketReportBytes] = {};  // every outgoing report is staged here
    uint8_t m_recvBuf[kPacketReportBytes] = {};     // every report read lands here
};

}  // namespace brivon
