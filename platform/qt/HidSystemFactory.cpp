#include "platform/qt/HidSystemFactory.h"

#include <cstdlib>

#include "platform/linux/HidapiHidSystem.h"
#include "platform/linux/UdevHotplugMonitor.h"
#include "sim/SimulatedGamepad.h"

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

std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& description, IClock& clock,
                                                   std::string& error) {
    // The pad's model lives as long as the simulated HID system that holds it.
    sim::SimulatedGamepad pad = sim::MakeSimulatedGamepad(description, clock, error);
    if (pad.hid == nullptr) {
        error = "BRIVON_SIMULATE: " + error;
        return nullptr;
    }
    // Nothing reads the simulation's own record of the reports in the dialog: without it a
    // 1 MiB update needs some 5 MB less.
    pad.hid->RecordTranscript(false);
    return std::move(pad.hid);
}

}  // namespace brivon::qtui
