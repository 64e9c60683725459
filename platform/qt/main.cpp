// brivon-update: the firmware update dialog for the gamepad, on the Linux desktop.
#include <cstdio>
#include <string_view>

#include "common/Version.h"
#include "platform/qt/UpdateApp.h"

namespace {
// The one application object, there before the program's entry logic runs.
brivon::qtui::CUpdateApp theApp;

// The signal statuses follow InitInstance's 128 + signal, e.g. 128 + 15 = 143 for SIGTERM; change
// both together.
constexpr const char* kUsage =
    "Usage: brivon-update [--help | --version]\n"
    "\n"
    "Puts new firmware on a Brivon gamepad in boot mode (hold L+R+START while switching it on).\n"
    "The dialog finds the gamepad among the HID devices, shows the firmware version it carries,\n"
    "lets you choose a firmware file (*.dat), shows its version beside the gamepad's, asks you to\n"
    "confirm and writes it while a progress bar advances.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the program version\n"
    "\n"
    "Environment:\n"
    "  BRIVON_SIMULATE=DEVICE   a simulated gamepad instead of the HID devices; DEVICE as for\n"
    "                           brivon-update-cli --simulate, e.g. flash,chip=0x3009,version=300\n"
    "  BRIVON_TRACE=1           write trace lines to standard error\n"
    "  LC_ALL, LC_MESSAGES, LANG, LANGUAGE\n"
    "                           zh_CN gives the Chinese texts, any other locale the English ones\n"
    "\n"
    "Exit status: 0 the dialog was closed; 1 it cannot be shown (no display); 129, 130, 143 SIGHUP,\n"
    "SIGINT or SIGTERM ended it (an update that was changing the gamepad stopped between two\n"
    "exchanges with it: the gamepad must be updated again).\n";
}  // namespace

// Every path through the loop body returns, so only the first argument decides: `--version --foo`
// prints the version and gives 0, `--foo --version` is refused with 2. With no argument the loop
// is skipped and the dialog runs.
int main(int argc, char** argv) {
    // Answered before Qt starts, so they need no display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Compares the whole text, not the pointer or a prefix: `--versions` falls through to the
        // error below.
        if (arg == "--version") {
            std::printf("brivon-update %s\n", brivon::kProgramVersion);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Status 2 keeps a wrong command line apart from 1, which Run gives when there is no
        // display or no HID system.
        std::fprintf(stderr, "brivon-update: unknown argument '%s'\nTry 'brivon-update --help'.\n", argv[i]);
        return 2;
    }
    // With argc 0 argv[0] is null, and Run then falls back to "brivon-update". Its result, signal
    // statuses included, becomes the process's exit status.
    return theApp.Run(argv[0]);
}
