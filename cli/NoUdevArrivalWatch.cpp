// Builds without libudev: --wait looks for the gamepad every 100 ms.
#include "cli/ArrivalWatch.h"

namespace brivon::cli {

std::unique_ptr<IArrivalWatch> MakeSystemWatch(IHidSystem& /*hid*/, IClock& /*clock*/) {
    return nullptr;
}

}  // namespace brivon::cli
