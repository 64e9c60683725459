#include "platform/qt/HidSystemFactory.h"

#include <cstdlib>

#include "platform/linux/HidapiHidSystem.h"
#include "platform/linux/UdevHotplugMonitor.h"

namespace brivon::qtui {

std::unique_ptr<IHidSystem> MakeHidSystem(IClock& clock, std::string& error) {
    const char* simulate = std::getenv("BRIVON_SIMULATE");
    if (simulate != nullptr && simulate[0] != '\0') {
        return MakeSimulatedHidSystem(simulate, clock, error);
    }
    return MakeHidapiHidSystem();
}

std::unique_ptr<IHidSystem> MakeHidapiHidSystem() {
    return std::make_unique<linuxhid::HidapiHidSystem>(std::make_unique<linuxhid::UdevHotplugMonitor>());
}

std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& /*description*/, IClock& /*clock*/,
                                                   std::string& error) {
    // Demo mode needs the simulated device description parser and the simulated bootloaders;
    // until they are part of the build, a run asked to simulate says so instead of quietly
    // talking to real hardware.
    error = "BRIVON_SIMULATE: demo mode is not available in this build";
    return nullptr;
}

}  // namespace brivon::qtui
