// The application object of the Linux desktop tool: Qt's application object stands in
// for the framework's. One dialog, run modally; the process ends when it closes.
#pragma once

namespace brivon::qtui {

class CUpdateApp {
  public:
    // The program's entry: starts Qt, runs InitInstance, returns the process's exit status.
    // main() answers --help and --version itself; no argument is handed to Qt.
    int Run(const char* programName);

    // Builds the dialog, runs it modally, destroys it; 0 when the dialog ran.
    int InitInstance();
};

}  // namespace brivon::qtui
