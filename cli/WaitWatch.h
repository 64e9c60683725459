// A HID system that tells a pad's reporter what became of each read of its answers, so the
// reporter can say what the tool waits for when the pad is slow. Each engine gets one of its own
// over the shared system.
#pragma once

#include "cli/ConsoleReporter.h"
#include "ports/ForwardingHidSystem.h"

namespace brivon::cli {

class WaitWatchHidSystem final : public ForwardingHidSystem {
  public:
    WaitWatchHidSystem(IHidSystem& inner, IPadActivity& pad) : ForwardingHidSystem(inner), m_pad(pad) {}

    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override {
        const ReadResult result = Inner().ReadReport(handle, report, timeoutMs);
        if (result == kReadOk) {
            m_pad.OnPadAnswered();
        } else {
            m_pad.OnPadSilent();
        }
        return result;
    }

  private:
    IPadActivity& m_pad;
};

}  // namespace brivon::cli
