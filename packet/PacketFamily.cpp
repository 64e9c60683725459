#include "packet/PacketFamily.h"

#include "packet/PacketBootloader.h"

namespace brivon {
namespace {

class CPacketFamily final : public IDeviceFamily {
  public:
    const char* Name() const override { return "packet"; }
    std::unique_ptr<IBootloader> MakeBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer,
                                                IUpdateSession& session) const override {
        return std::make_unique<CPacketBootloader>(hid, clock, transfer, session);
    }
};

}  // namespace

const IDeviceFamily& PacketFamily() {
    static const CPacketFamily family;
    return family;
}

}  // namespace brivon
