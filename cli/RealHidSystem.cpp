#include "cli/RealHidSystem.h"

#ifdef BRIVON_CLI_HAVE_HIDAPI
#include "platform/linux/HidapiHidSystem.h"
#endif

namespace brivon::cli {

std::unique_ptr<IHidSystem> MakeRealHidSystem() {
#ifdef BRIVON_CLI_HAVE_HIDAPI
    // No hot-plug monitor here: the tool looks for the gamepad when it needs it, and --wait
    // follows the udev monitor itself.
    return std::make_unique<linuxhid::HidapiHidSystem>(nullptr);
#else
    return nullptr;
#endif
}

const char* RealHidBackendName() {
#ifdef BRIVON_CLI_HAVE_HIDAPI
    return "hidapi-hidraw";
#else
    return nullptr;
#endif
}

}  // namespace brivon::cli
