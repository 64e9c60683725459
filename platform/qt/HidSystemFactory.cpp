/*
 * Chooses the HID system once from the environment: a non-empty BRIVON_SIMULATE leads to the
 * simulated pad, anything else to hidapi, which takes ownership of its udev monitor. The simulated
 * path reports failure as null plus a text in the caller's `error`.
 */
#include "platform/qt/HidSystemFactory.h"

#include <cstdlib>

#include "frontend/FrontEnd.h"
#include "platform/linux/HidapiHidSystem.h"
#include "platform/linux/UdevHotplugMonitor.h"

namespace brivon::qtui {

std::unique_ptr<IHidSystem> MakeHidSystem(IClock& clock, std::string& error) {
    const char* simulate = std::getenv("BRIVON_SIMULATE");
    // Set but empty counts as unset.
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
    std::unique_ptr<IHidSystem> hid = frontend::MakeSimulatedHidSystem(description, clock, error);
    if (hid == nullptr) {
        // Names the variable, as InitInstance prints only the program's name before this text.
        error = "BRIVON_SIMULATE: " + error;
    }
    return hid;
}

}  // namespace brivon::qtui
