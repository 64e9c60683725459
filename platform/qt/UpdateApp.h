// The application object of the Linux desktop tool: Qt's application object stands in
// for the framework's. One dialog, run modally; the process ends when it closes.
#pragma once

#include <cstdint>

class QTranslator;

namespace brivon::qtui {

// Qt's own texts (the standard buttons of message boxes, the file dialog) in the tool's UI
// language `language`: Qt's Chinese translation is loaded into `translator` and installed in
// the running application. False when the language has no translation of Qt's or none is
// installed (Debian's qt6-translations-l10n holds them); Qt's English texts stay then.
bool InstallQtTranslation(QTranslator& translator, uint16_t language);

// The exit status of a dialog started where no display can be reached.
inline constexpr int kExitNoDisplay = 1;

class CUpdateApp {
  public:
    // The program's entry: starts Qt, runs InitInstance, returns the process's exit status.
    // main() answers --help and --version itself; no argument is handed to Qt.
    int Run(const char* programName);

    // Builds the dialog, runs it modally, destroys it; 0 when the dialog ran and was closed, 128 +
    // the signal when SIGTERM, SIGINT or SIGHUP ended it.
    int InitInstance();
};

}  // namespace brivon::qtui
