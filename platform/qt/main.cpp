// brivon-update: the firmware update dialog for the gamepad, on the Linux desktop.
#include "platform/qt/UpdateApp.h"

namespace {
// The one application object, there before the program's entry logic runs.
brivon::qtui::CUpdateApp theApp;
}  // namespace

int main(int /*argc*/, char** argv) {
    return theApp.Run(argv[0]);
}
