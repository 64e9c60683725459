// The tiny family's bootloader and family object, over the engine's channel: the version read,
// the section a pad takes (the first, starting at kTinyImageStart), and an update that writes the
// confirmed image in pieces of 32 bytes and finishes with its version word.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/Bytes.h"
#include "core/tiny/TinyProtocol.h"
#include "family/DeviceFamily.h"
#include "hid/Hid.h"
#include "ports/Clock.h"

namespace brivon::tiny {

// Turns the engine's calls into 64-byte requests on one channel, each answered or given up before
// the next is sent. RunUpdate gets a confirmed selection from the session, has Write send the
// image, and returns the outcome together with the device lookup made afterwards. The image and
// start address come from the shared transfer, so they must be in place once SelectFirmware
// returns confirmed. Channel, transfer and session are held by reference and must outlive the
// bootloader. The family object has no state, so one const instance serves all callers.
class CTinyBootloader final : public IBootloader {
  public:
    CTinyBootloader(CHid& hid, FirmwareTransfer& transfer, IUpdateSession& session)
        : m_hid(hid), m_transfer(transfer), m_session(session) {}

    // Tells the session nothing when the exchange fails or the pad refuses.
    void ReadVersion() override {
        uint8_t answer[64] = {};
        if (Exchange(TINY_VERSION, 0, nullptr, 0, answer)) {
            m_session.OnVersionRead(GetLe32(answer, tiny_answer::kVersion));
        }
    }
    bool AnsweredAsGamepad() const override { return true; }
    void ForgetAnswers() override {}
    void ResetUpdateState() override {}
    DeviceFacts Facts() const override {
        DeviceFacts facts;
        facts.imageStart = kTinyImageStart;
        return facts;
    }
    std::optional<ConfirmedRefusal> CheckConfirmed(const FirmwareSectionHeader&) const override {
        return std::nullopt;
    }
    void OnSectionConfirmed() override {}

    UpdateEnd RunUpdate(std::stop_token stop, bool /*verify*/) override {
        m_session.EnterPhase(UpdatePhase::ChoosingFile);
        const FirmwareSelection selection = m_session.SelectFirmware();
        if (!selection.confirmed) {
            return UpdateEnd{selection.ended, m_session.FindDeviceAgain()};
        }
        UpdateOutcome outcome = Write(stop);
        // Filled in after Write returns, so success, failure and interruption all carry the
        // header.
        outcome.header = m_transfer.m_fwHeader;
        outcome.headerRead = true;
        return UpdateEnd{outcome, m_session.FindDeviceAgain()};
    }

  private:
    UpdateOutcome Write(const std::stop_token& stop) {
        const UpdateInfo& info = m_transfer.m_updateInfo;
        const auto size = static_cast<uint32_t>(m_transfer.m_image.size());
        m_session.EnterPhase(UpdatePhase::Writing);
        m_session.OnProgress(0, size);
        uint8_t answer[64] = {};
        // The offset moves only after the pad accepts a piece: 100 bytes go as 32, 32, 32 and 4.
        for (uint32_t offset = 0; offset < size;) {
            // A stop takes effect between pieces, never inside an exchange, and is no longer
            // looked at once the last piece is written.
            if (stop.stop_requested()) return m_session.Interrupted();
            const uint32_t n = std::min(size - offset, kTinyMaxData);
            if (!Exchange(TINY_WRITE, info.m_nStartAddress + offset, m_transfer.m_image.data() + offset, n,
                          answer)) {
                // Reports the start of the failed piece: for the second piece of an image at
                // 0x2000, that is 0x2020.
                return Failed(FailureStage::Write, info.m_nStartAddress + offset);
            }
            offset += n;
            m_session.OnProgress(offset, size);
        }
        m_session.EnterPhase(UpdatePhase::Finishing);
        // Sent last, so an update that ends early leaves the pad's old version word in place.
        if (!Exchange(TINY_FINISH, info.m_desVersion, nullptr, 0, answer)) {
            return Failed(FailureStage::Stamp, 0);
        }
        UpdateOutcome outcome;
        outcome.kind = OutcomeKind::Upgraded;
        outcome.told = true;
        m_session.OnMessage(TXT_UPGRADED);
        return outcome;
    }

    UpdateOutcome Failed(FailureStage stage, uint32_t address) {
        UpdateOutcome outcome = FailedAt(stage, address);
        outcome.told = true;
        m_session.OnMessage(TXT_UPDATE_FAILED);
        return outcome;
    }

    // One request and its answer: true when the pad answered it as done.
    bool Exchange(uint8_t command, uint32_t word, const uint8_t* data, uint32_t n, uint8_t* answer) {
        uint8_t request[64] = {};
        request[tiny_request::kCommand] = command;
        PutLe32(request, tiny_request::kWord, word);
        request[tiny_request::kLength] = static_cast<uint8_t>(n);
        // Data is null when n is 0. At most 58 bytes fit behind the 6-byte header; Write stays
        // within 32.
        if (n > 0) std::memcpy(request + tiny_request::kData, data, n);
        // Answers carry no address, so a late one to an earlier write would pass for this one's;
        // old input is dropped before sending.
        m_hid.DrainInput();
        if (!m_hid.WriteHid(request, sizeof request)) return false;
        // A failed read or another command's report uses up one of three tries. The first match
        // decides, even a refusal: a write (2) is answered by 0x82.
        for (int read = 0; read < 3; ++read) {
            if (m_hid.ReadHid(answer, 64) == kReadOk &&
                answer[tiny_answer::kCommand] == (command | kTinyAnswered)) {
                return answer[tiny_answer::kStatus] == 0;
            }
        }
        return false;
    }

    CHid& m_hid;
    FirmwareTransfer& m_transfer;
    IUpdateSession& m_session;
};

class CTinyFamily final : public IDeviceFamily {
  public:
    const char* Name() const override { return "tiny"; }
    std::unique_ptr<IBootloader> MakeBootloader(CHid& hid, IClock& /*clock*/, FirmwareTransfer& transfer,
                                                IUpdateSession& session) const override {
        return std::make_unique<CTinyBootloader>(hid, transfer, session);
    }
    // Expects the payload without its report id, so the command is at index 0.
    bool IsRequest(std::span<const uint8_t> payload) const override {
        if (payload.empty()) return false;
        const uint8_t command = payload[tiny_request::kCommand];
        return command == TINY_VERSION || command == TINY_WRITE || command == TINY_FINISH;
    }
};

// Being inline, it yields the same object in every translation unit, so families can be compared
// by address.
inline const IDeviceFamily& TinyFamily() {
    static const CTinyFamily family;
    return family;
}

}  // namespace brivon::tiny
