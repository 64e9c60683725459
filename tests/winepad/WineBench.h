// A bench for Windows programs of the cross build against emulated gamepads: one umockdev testbed
// with its pads (tests/umockdev: the simulated bootloader behind a hidraw node), one wine prefix of
// its own and the wine server this process starts for it, and on request a virtual X display.
//
// wine's HID bus driver (winebus, in winedevice.exe) finds hidraw nodes through libudev and opens
// them; under umockdev's preload library the testbed is what it finds. So this process, which holds
// the testbed and sends its plug and unplug announcements, runs under the preload itself, and
// starts the wine server with the testbed in its environment before any wine program of the
// prefix runs: a winedevice.exe started without it never sees the pads. The prefix is a copy of a
// template made once per build tree, with winebus's SDL bus switched off (with it on, winebus
// starts only that bus, which fails without libSDL2, and never the udev one).
//
// Everything the bench starts ends with it: its programs (by process id), the wine server
// (wineserver -k), the display, the prefix and the testbed; should the bench's process end without
// ending them (a crash, a test killed at its time-out), a guard process ends the wine server and
// its programs and removes the prefix.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "tests/umockdev/EmulatedHidraw.h"

namespace brivon::winepad {

// The Windows programs of the build, as the test's environment names them (BRIVON_WIN_DIALOG,
// BRIVON_WIN_PROBE, BRIVON_WIN_TESTS, BRIVON_WIN_CLI: paths of brivon-update.exe, the probe, the
// Win32 tests, brivon-update-cli.exe), and the Linux command-line tool built for this machine
// (BRIVON_LINUX_CLI) that the Windows one is compared with.
struct WindowsPrograms {
    std::string dialog;
    std::string probe;
    std::string winTests;
    std::string cli;
    std::string linuxCli;
    static WindowsPrograms FromEnvironment();
};

// One program of the bench, running under wine (or, for the bench's own needs, natively), with
// its standard input and output as pipes and its standard error kept in a file.
class BenchProcess {
  public:
    BenchProcess(pid_t pid, int toChild, int fromChild, std::string errFile);
    ~BenchProcess();  // a program still running is killed
    BenchProcess(const BenchProcess&) = delete;
    BenchProcess& operator=(const BenchProcess&) = delete;

    // The next line the program writes on standard output (its line end and a carriage return
    // before it taken off), waiting at most `within`; nullopt at its end or at the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds within);
    // Reads lines until one starts with `prefix` (that one returned), at most `within` in all.
    std::optional<std::string> ReadLineStartingWith(const std::string& prefix,
                                                    std::chrono::milliseconds within);
    void WriteLine(const std::string& line);
    // Waits for the end at most `within`, reading what is left of its output meanwhile; the
    // exit status, or -1 when it was killed or did not end in time (then it is killed).
    int Wait(std::chrono::milliseconds within);
    bool Running();
    // Everything read from standard output so far, and standard error as the file holds it.
    const std::string& Output() const { return m_output; }
    std::string Errors() const;
    // Output and errors for a failure message.
    std::string Describe() const;

  private:
    bool FillOnce(std::chrono::milliseconds within);
    void Reap(int options);

    pid_t m_pid;
    int m_toChild;
    int m_fromChild;
    std::string m_errFile;
    std::string m_pending;  // read but not yet returned as a line
    std::string m_output;
    std::optional<int> m_status;
    bool m_echo;  // BRIVON_WINE_BENCH_ECHO: each line read is shown on standard error at once
};

using test::RunResult;

class WineBench {
  public:
    struct Options {
        // A virtual X display of its own (Xvfb), for programs with windows.
        bool display = false;
    };
    explicit WineBench(const Options& options);
    ~WineBench();
    WineBench(const WineBench&) = delete;
    WineBench& operator=(const WineBench&) = delete;

    // A pad on the bench, described in the simulated gamepad's grammar; not plugged yet. It stays
    // until the bench ends (its node number must differ from every other pad's).
    umock::EmulatedPad& AddPad(const std::string& description, int number);

    // Starts `argv` (a Windows program and its arguments) under wine in the prefix, with the
    // testbed, the display and `env` (NAME=value: the language, settings of the program).
    std::unique_ptr<BenchProcess> StartWine(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env = {});
    // The same, waiting at most `limit` for its end.
    RunResult RunWine(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // brivon-update.exe in a wine desktop window of its own named `desktop`, in `language` ("en"
    // or "zh"): the probe finds it there.
    std::unique_ptr<BenchProcess> StartDialog(const std::string& desktop, const std::string& language,
                                              const std::vector<std::string>& env = {});
    // The probe with `args` in `language`, on `desktop` when one is named.
    std::unique_ptr<BenchProcess> StartProbe(const std::string& desktop, const std::string& language,
                                             std::vector<std::string> args);

    // The HID interfaces Windows programs are offered now, as "PATH VID:PID" lines.
    std::vector<std::string> ListHid();
    // Waits at most `within` until an interface with `vidPid` ("3a7e:3208") is offered (or, with
    // present = false, no longer offered): wine takes a moment to follow a plug or an unplug.
    bool WaitForHid(const std::string& vidPid, bool present, std::chrono::milliseconds within);

    const WindowsPrograms& Programs() const { return m_programs; }
    const std::string& Prefix() const { return m_prefix; }
    // The environment of every wine program of the bench (NAME=value).
    std::vector<std::string> WineEnvironment(const std::vector<std::string>& extra) const;

    // The language environment a program sees for "en" or "zh".
    static std::vector<std::string> LanguageEnvironment(const std::string& language);
    // The template prefix of this build tree, made on first use (BRIVON_WINE_PAD_TEMPLATE names
    // it); several benches starting at once wait for the first one to make it.
    static std::string TemplatePrefix();

  private:
    void StartDisplay();
    void StartServer();
    void StartGuard(const std::string& server);
    void EndServer();

    WindowsPrograms m_programs;
    std::string m_dir;     // the bench's own folder: the prefix, the programs' error files
    std::string m_prefix;  // m_dir/prefix
    umock::Testbed m_bed;
    std::vector<std::unique_ptr<umock::EmulatedPad>> m_pads;
    pid_t m_display = -1;
    std::string m_displayName;  // ":N"
    pid_t m_server = -1;
    int m_guard = -1;  // the write end of the pipe the guard watches
    int m_errFiles = 0;
};

// The environment a native program of the bench starts from (what locates the user and the
// programs, nothing of this process's own: no preload, no testbed), and `extra` (NAME=value).
std::vector<std::string> NativeEnvironment(const std::vector<std::string>& extra);

// Runs a native program with exactly `env`, waiting at most `limit`.
RunResult RunNative(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds limit);

}  // namespace brivon::winepad
