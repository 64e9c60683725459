/*
 * Runs Windows programs under wine against gamepads emulated with umockdev, each bench in a
 * throwaway prefix copied from a shared template. The constructor readies the template, copies it,
 * starts an Xvfb display if asked, then a guard process and the wine server; programs started
 * later reach that server through the same prefix. Spawn does the fork and exec for server,
 * display and programs, while BenchProcess owns a program's pid and pipes, gathers its output and
 * reaps it once. Set-up failures throw through Check. Teardown ends the server first, then drops
 * the pads, the display and the folder.
 */
#include "tests/winepad/WineBench.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace brivon::winepad {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The registry value that lets winebus start its udev bus.
constexpr const char* kWinebusKey = "HKLM\\System\\CurrentControlSet\\Services\\winebus";
// Written last into a finished template, with the wine version that made it.
constexpr const char* kTemplateReady = "brivon-template-ready";

// Throws instead of recording a test failure, so set-up stops at the first broken step; NewBench
// catches the exception and reports its text.
void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("wine bench: " + what);
}

// A variable that is set but empty counts as unset and gives the fallback, so the switches tested
// with empty() need some non-empty value.
std::string Environment(const char* name, const std::string& fallback = std::string()) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A file that cannot be opened reads as empty. TemplatePrefix relies on this: a template without
// its ready mark never equals a wine version and is made again.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Walks PATH in order, and the first executable match wins. Empty entries, which a shell would
// take as the current directory, are passed over; nothing found gives an empty string that callers
// check where the program is required.
std::string Which(const std::string& program) {
    const std::string path = Environment("PATH", "/usr/bin:/bin");
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

std::string WineProgram() {
    std::string wine = Which("wine");
    if (wine.empty()) wine = Which("wine64");
    Check(!wine.empty(), "wine is not installed (scripts/windows-build.sh installs it)");
    return wine;
}

// The environment a program of the bench starts from: what locates the user and the programs,
// nothing of the test's own (no preload, no testbed).
std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env = {"PATH=" + Environment("PATH", "/usr/bin:/bin"),
                                    "HOME=" + Environment("HOME", "/tmp")};
    // These are passed on only when set, even if set to an empty value; PATH and HOME always get
    // one.
    for (const char* name : {"TMPDIR", "USER", "LOGNAME"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// Wine started by root meets a node's permissions as a user's wine does.
bool DropAccessOverride() {
    return ::geteuid() != 0 || umock::DropAccessOverride();
}

// The caller takes over what is in here: the pid has to be reaped and the descriptors closed. Both
// descriptors are -1 when the program was started without pipes.
struct Spawned {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

// Strings as execve wants them: a null-terminated array of pointers, made before a fork.
class ExecStrings {
  public:
    // The pointers refer to the strings held in m_strings, so they are taken only after the whole
    // list has been moved in, and the list must not change afterwards. The object has to live
    // until execve has been called.
    explicit ExecStrings(std::vector<std::string> strings) : m_strings(std::move(strings)) {
        for (std::string& text : m_strings) m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char* const* Get() const { return m_pointers.data(); }

  private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

struct SpawnOptions {
    bool pipes = false;         // standard input and output as pipes (else /dev/null and the error file)
    bool dropOverride = false;  // without root's power to open any file (DropAccessOverride)
    bool dieWithBench = true;   // killed when the bench's process ends
    int keepFd = -1;            // a descriptor the program is to inherit
};

// Starts `argv` with exactly `env`, standard error going to `errFile`. Only async-signal-safe
// calls between fork and exec.
Spawned Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& errFile, const SpawnOptions& options) {
    const bool pipes = options.pipes;
    const int keepFd = options.keepFd;
    const ExecStrings args(argv);
    const ExecStrings vars(env);
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipes) {
        // O_CLOEXEC keeps these ends out of other programs started meanwhile; a stray copy of a
        // write end would hold back the end of file its reader waits for.
        Check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0, "no pipe");
    } else {
        in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    Check(err >= 0, "cannot write " + errFile);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The copies dup2 makes on 0, 1 and 2 lose the close-on-exec flag, while the originals go
        // at the exec. The exit codes tell the failed step: 125 for the redirection, 126 for the
        // dropped override, 127 for the exec itself. Spawn does not report these; they show up
        // later as the program's status.
        if (::dup2(in[0], 0) < 0 || ::dup2(pipes ? out[1] : err, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(125);
        if (keepFd >= 0) {
            // The flag is cleared in the child alone, so in this process the descriptor stays
            // close-on-exec and no other program inherits it.
            const int flags = ::fcntl(keepFd, F_GETFD);
            ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        if (options.dropOverride && !DropAccessOverride()) ::_exit(126);
        // A bench that dies (a crash, the test's time-out) takes its programs with it.
        if (options.dieWithBench) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execve(args.Get()[0], args.Get(), vars.Get());
        ::_exit(127);
    }
    ::close(err);
    ::close(in[0]);
    // With this copy left open, reading out[0] would never meet end of file after the program has
    // ended.
    if (pipes) ::close(out[1]);
    Check(pid > 0, "cannot start " + argv[0] + ": " + std::strerror(errno));
    return Spawned{pid, pipes ? in[1] : -1, pipes ? out[0] : -1};
}

// The wine version that made a template; a template of another version is made again.
std::string WineVersion() {
    // The text keeps its line end, and the same text goes into the ready mark, so the two compare
    // equal as they are.
    const RunResult version =
        RunNative({WineProgram(), "--version"}, BaseEnvironment(), std::chrono::seconds(30));
    return version.out;
}

// Removing the folder takes the old ready mark with it, and the new one is written after the last
// check. A run broken off half way therefore leaves a template without a mark, which the next
// caller makes again. TemplatePrefix must hold its lock around this.
void MakeTemplate(const std::string& dir, const std::string& version) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::vector<std::string> env = BaseEnvironment();
    env.insert(env.end(),
               {"WINEPREFIX=" + dir, "WINEARCH=win64", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="});
    const std::string wine = WineProgram();
    const RunResult boot = RunNative({wine, "wineboot", "--init"}, env, std::chrono::seconds(180));
    Check(boot.status == 0, "wineboot --init in " + dir + " failed: " + boot.err);
    const RunResult reg =
        RunNative({wine, "reg", "add", kWinebusKey, "/v", "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"},
                  env, std::chrono::seconds(60));
    Check(reg.status == 0, "cannot switch winebus's SDL bus off: " + reg.out + reg.err);
    // The registry is written when the server ends; the copies start from that.
    const std::string server = Which("wineserver");
    const RunResult wait = RunNative({server, "-w"}, env, std::chrono::seconds(60));
    // A server still busy after a minute is told to end; the check for system.reg below then
    // decides whether the template can be used.
    if (wait.status != 0) RunNative({server, "-k"}, env, std::chrono::seconds(30));
    Check(std::filesystem::exists(dir + "/system.reg"), "no registry in " + dir);
    std::ofstream(dir + "/" + kTemplateReady) << version;
}

}  // namespace

// ---- BenchProcess ----

BenchProcess::BenchProcess(pid_t pid, int toChild, int fromChild, std::string errFile)
    : m_pid(pid),
      m_toChild(toChild),
      m_fromChild(fromChild),
      m_errFile(std::move(errFile)),
      m_echo(!Environment("BRIVON_WINE_BENCH_ECHO").empty()) {}

BenchProcess::~BenchProcess() {
    // The pid is signalled only while no status is known: once reaped, the number may belong to
    // another process.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        Reap(0);
    }
    if (m_toChild >= 0) ::close(m_toChild);
    if (m_fromChild >= 0) ::close(m_fromChild);
}

// Takes the status at most once, since waitpid gives a child's status a single time. With WNOHANG
// a running program leaves m_status empty; with 0 the call blocks until it ends. An exit with 3
// gives 3, an end by a signal gives -1.
void BenchProcess::Reap(int options) {
    if (m_status) return;
    int wstatus = 0;
    const pid_t got = ::waitpid(m_pid, &wstatus, options);
    if (got == m_pid) {
        m_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
}

bool BenchProcess::Running() {
    Reap(WNOHANG);
    return !m_status;
}

// Makes one poll and at most one read. False means that nothing came in time or that the stream
// has ended; only in the second case is m_fromChild -1 afterwards, which is how callers tell them
// apart. The bytes go to m_pending, which ReadLine consumes, and to m_output, which keeps
// everything for Describe.
bool BenchProcess::FillOnce(milliseconds within) {
    if (m_fromChild < 0) return false;
    pollfd ready{m_fromChild, POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(within.count()));
    if (n <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(m_fromChild, buffer, sizeof buffer);
    if (got <= 0) {
        ::close(m_fromChild);
        m_fromChild = -1;
        return false;
    }
    m_pending.append(buffer, static_cast<size_t>(got));
    m_output.append(buffer, static_cast<size_t>(got));
    return true;
}

// Lines already buffered are returned before the time is looked at, so a limit of zero still hands
// them out. A line that ends in CR LF loses both. Text without a line end is never returned, even
// when the stream has ended; it stays in m_pending and can be seen in the whole output.
std::optional<std::string> BenchProcess::ReadLine(milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (m_echo) std::fprintf(stderr, "[%d] %s\n", static_cast<int>(m_pid), line.c_str());
            return line;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_fromChild < 0) return std::nullopt;
        FillOnce(left);
    }
}

std::optional<std::string> BenchProcess::ReadLineStartingWith(const std::string& prefix,
                                                              milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // A limit that has run out becomes zero instead of negative, so the lines already buffered
        // are still searched. Lines that do not match are used up and a later ReadLine will not
        // see them, though they remain in the output.
        const std::optional<std::string> line = ReadLine(std::max(left, milliseconds(0)));
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

void BenchProcess::WriteLine(const std::string& line) {
    if (m_toChild < 0) return;
    const std::string text = line + "\n";
    const ssize_t n = ::write(m_toChild, text.data(), text.size());
    (void)n;  // a program that has ended takes nothing: its status tells
}

// Output is read while waiting, because a program that fills its pipe would block and never end. A
// program still running at the deadline is killed and reported as -1, whatever status the reaping
// found. The status is kept, so a second call returns the same value.
int BenchProcess::Wait(milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (Running() && Clock::now() < deadline) {
        // FillOnce has already waited up to 20 ms if the pipe was open and quiet; the sleep is for
        // a closed pipe, where the loop would otherwise spin.
        if (!FillOnce(milliseconds(20)) && m_fromChild < 0) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        Reap(0);
        m_status = -1;
    }
    // Takes what the program wrote just before its end. It stops when nothing is ready instead of
    // waiting for end of file, which a descendant holding the pipe could put off.
    while (FillOnce(milliseconds(0))) {
    }
    return *m_status;
}

std::string BenchProcess::Errors() const {
    return ReadWhole(m_errFile);
}

std::string BenchProcess::Describe() const {
    return "--- output\n" + m_output + "--- errors\n" + Errors();
}

std::vector<std::string> NativeEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = BaseEnvironment();
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs a program to its end outside the bench, with exactly the environment given. Its standard
// input is closed at once, so a program that reads it meets end of file; hence the -1 handed to
// BenchProcess. The error file is read before it is unlinked.
RunResult RunNative(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    milliseconds limit) {
    const std::string tmp = Environment("TMPDIR", "/tmp");
    std::string errFile = tmp + "/brivon-bench-err-XXXXXX";
    const int fd = ::mkstemp(errFile.data());
    Check(fd >= 0, "cannot make a file in " + tmp);
    ::close(fd);
    const auto start = Clock::now();
    const Spawned spawned = Spawn(argv, env, errFile, SpawnOptions{.pipes = true});
    ::close(spawned.toChild);
    BenchProcess process(spawned.pid, -1, spawned.fromChild, errFile);
    RunResult result;
    result.status = process.Wait(limit);
    result.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    result.out = process.Output();
    result.err = process.Errors();
    ::unlink(errFile.c_str());
    return result;
}

// ---- WindowsPrograms ----

WindowsPrograms WindowsPrograms::FromEnvironment() {
    // The members are filled by position, so this order must follow their declaration. A variable
    // that is unset leaves an empty path.
    return WindowsPrograms{Environment("BRIVON_WIN_DIALOG"), Environment("BRIVON_WIN_PROBE"),
                           Environment("BRIVON_WIN_TESTS"), Environment("BRIVON_WIN_CLI"),
                           Environment("BRIVON_LINUX_CLI")};
}

// ---- WineBench ----

std::string WineBench::TemplatePrefix() {
    const std::string dir =
        Environment("BRIVON_WINE_PAD_TEMPLATE", Environment("TMPDIR", "/tmp") + "/brivon-wine-pad-template");
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    // The lock lies beside the template, not in it, because MakeTemplate removes the whole folder.
    // Test processes that start together queue here: the first makes the template, the others then
    // find its mark. Close-on-exec keeps wine programs started meanwhile from holding the lock on.
    const std::string lockFile = dir + ".lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    Check(lock >= 0, "cannot open " + lockFile);
    ::flock(lock, LOCK_EX);
    try {
        const std::string version = WineVersion();
        if (version.empty() || ReadWhole(dir + "/" + kTemplateReady) != version) MakeTemplate(dir, version);
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    return dir;
}

// Any language other than zh gets the English settings.
std::vector<std::string> WineBench::LanguageEnvironment(const std::string& language) {
    if (language == "zh") return {"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"};
    return {"LANG=en_US.UTF-8", "LC_ALL=C.UTF-8"};
}

WineBench::WineBench(const Options& options) : m_programs(WindowsPrograms::FromEnvironment()) {
    Check(m_bed.InMockEnvironment(), "run under umockdev's preload (LD_PRELOAD=libumockdev-preload.so.0)");
    const std::string templateDir = TemplatePrefix();
    std::string dir = Environment("TMPDIR", "/tmp") + "/brivon-wine-bench-XXXXXX";
    Check(::mkdtemp(dir.data()) != nullptr, "cannot make a folder for the bench");
    m_dir = dir;
    m_prefix = m_dir + "/prefix";
    // Links are copied as links: a wine prefix keeps its drives as links, and following the one
    // for the root would copy the whole file system.
    std::filesystem::copy(
        templateDir, m_prefix,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    // The display comes before the server, so that WineEnvironment already has its DISPLAY when
    // the server starts.
    if (options.display) StartDisplay();
    StartServer();
}

WineBench::~WineBench() {
    // The server goes first, taking the wine programs with it, so none of them is still using a
    // pad or the prefix when those are removed.
    EndServer();
    // The pads leave before the testbed goes.
    m_pads.clear();
    if (m_display > 0) {
        ::kill(m_display, SIGTERM);
        int wstatus = 0;
        ::waitpid(m_display, &wstatus, 0);
    }
    std::error_code ignored;
    if (Environment("BRIVON_WINE_BENCH_KEEP").empty()) std::filesystem::remove_all(m_dir, ignored);
    if (m_guard >= 0) ::close(m_guard);  // the guard finds nothing left to end
}

void WineBench::StartDisplay() {
    const std::string xvfb = Which("Xvfb");
    Check(!xvfb.empty(), "Xvfb is not installed (scripts/windows-build.sh installs it)");
    int numberPipe[2];
    Check(::pipe2(numberPipe, O_CLOEXEC) == 0, "no pipe");
    // Xvfb picks a free display itself and says which on the pipe: no race with other displays.
    const Spawned spawned = Spawn(
        {xvfb, "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
        BaseEnvironment(), m_dir + "/xvfb.err", SpawnOptions{.keepFd = numberPipe[1]});
    ::close(numberPipe[1]);
    m_display = spawned.pid;
    std::string number;
    pollfd ready{numberPipe[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The number and its line end may arrive in separate reads, so reading goes on until the line
    // end. If Xvfb dies, its end of the pipe closes and the loop stops early; the check below then
    // shows its error file. "99" and a line end become ":99".
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (::poll(&ready, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t got = ::read(numberPipe[0], c, sizeof c);
        if (got <= 0) break;
        number.append(c, static_cast<size_t>(got));
    }
    ::close(numberPipe[0]);
    Check(number.find('\n') != std::string::npos, "Xvfb did not start: " + ReadWhole(m_dir + "/xvfb.err"));
    number.resize(number.find('\n'));
    m_displayName = ":";
    m_displayName += number;
}

std::vector<std::string> WineBench::WineEnvironment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = BaseEnvironment();
    env.insert(env.end(),
               {"WINEPREFIX=" + m_prefix, "WINEARCH=win64",
                "WINEDEBUG=" + Environment("BRIVON_WINEDEBUG", "-all"), "WINEDLLOVERRIDES=mscoree,mshtml="});
    if (!m_displayName.empty()) env.push_back("DISPLAY=" + m_displayName);
    const std::vector<std::string> bed = m_bed.ChildEnvironment();
    env.insert(env.end(), bed.begin(), bed.end());
    // A later setting of the same name wins, as the caller's should.
    for (const std::string& setting : extra) {
        // The name is compared with its equals sign, so LANG= replaces LANG=C but leaves
        // LANGUAGE=en alone. Each setting must contain one.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(setting);
    }
    return env;
}

// The wine server of the prefix, started here with the testbed in its environment: every wine
// program of the bench, winedevice.exe with winebus among them, is its client.
void WineBench::StartServer() {
    const std::string server = Which("wineserver");
    Check(!server.empty(), "wineserver is not installed (scripts/windows-build.sh installs wine)");
    // The guard is started first, so there is no moment at which a server runs without one.
    StartGuard(server);
    // Not killed with the bench: a wine server merely killed leaves its clients waiting for ever.
    // The guard ends it the proper way instead.
    const Spawned spawned =
        Spawn({server, "--foreground", "--persistent"}, WineEnvironment(LanguageEnvironment("en")),
              m_dir + "/wineserver.err", SpawnOptions{.dropOverride = true, .dieWithBench = false});
    m_server = spawned.pid;
}

// A guard that outlives this process: should the bench end without its destructor (a crash, a
// test killed at its time-out), it ends the wine server as wineserver -k does, which ends every
// wine program of the prefix with it, and removes the bench's folder. Forked twice and in a
// session of its own, so it belongs to nobody's process tree, with nothing of this process open
// but the pipe whose end tells it that the bench has gone. Only async-signal-safe calls in it.
void WineBench::StartGuard(const std::string& server) {
    // The commands are joined by a semicolon so that the folder is removed even when wineserver -k
    // finds no server and fails.
    std::string script = "'" + server + "' -k";
    if (Environment("BRIVON_WINE_BENCH_KEEP").empty()) script += "; rm -rf '" + m_dir + "'";
    const ExecStrings args({"/bin/sh", "-c", script});
    std::vector<std::string> env = BaseEnvironment();
    env.push_back("WINEPREFIX=" + m_prefix);
    const ExecStrings vars(env);
    int alive[2];
    // Close-on-exec matters here: a program of the bench that inherited the write end would keep
    // the pipe open after the bench has gone, and the guard would wait on.
    Check(::pipe2(alive, O_CLOEXEC) == 0, "no pipe");
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    Check(null >= 0, "cannot open /dev/null");
    const pid_t first = ::fork();
    if (first == 0) {
        if (::fork() != 0) ::_exit(0);
        // Standard streams first, then the read end on 3, so that everything from 4 up can be
        // closed. That also drops the guard's own copy of the write end, without which the read
        // would never meet the end of the pipe.
        if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::dup2(alive[0], 3) < 0) {
            ::_exit(125);
        }
        ::syscall(SYS_close_range, 4, ~0U, 0);
        ::setsid();
        char byte;
        // Nothing is written: the end of the bench is the end of the pipe.
        while (::read(3, &byte, 1) != 0) {
            if (errno != EINTR) break;
        }
        ::execve(args.Get()[0], args.Get(), vars.Get());
        ::_exit(127);
    }
    ::close(null);
    ::close(alive[0]);
    Check(first > 0, "cannot start the bench's guard");
    // The first child exits as soon as it has forked, so this wait is short; it leaves no zombie
    // behind, and the guard itself is no longer a child of this process.
    int status = 0;
    ::waitpid(first, &status, 0);
    // This is the write end that keeps the guard waiting. It is closed by the destructor, or by
    // the kernel when the process dies.
    m_guard = alive[1];
}

// Does nothing when no server was started or it has already ended, as m_server is then not
// positive. The request goes through the prefix in the environment, which is how wineserver finds
// the server meant.
void WineBench::EndServer() {
    if (m_server <= 0) return;
    const std::string server = Which("wineserver");
    RunNative({server, "-k"}, WineEnvironment({}), std::chrono::seconds(30));
    // It ends its clients with it; a server that does not go is killed.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int wstatus = 0;
    while (::waitpid(m_server, &wstatus, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(m_server, SIGKILL);
            ::waitpid(m_server, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    m_server = -1;
}

umock::EmulatedPad& WineBench::AddPad(const std::string& description, int number) {
    // The pads are held by pointer, so references returned earlier stay valid when the vector
    // grows.
    m_pads.push_back(std::make_unique<umock::EmulatedPad>(m_bed, description, number));
    return *m_pads.back();
}

std::unique_ptr<BenchProcess> WineBench::StartWine(const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& env) {
    std::vector<std::string> command = {WineProgram()};
    command.insert(command.end(), argv.begin(), argv.end());
    // Each program gets its own file, program-1.err first, so Errors never mixes two programs. The
    // files lie in the bench's folder and go with it.
    const std::string errFile = m_dir + "/program-" + std::to_string(++m_errFiles) + ".err";
    const Spawned spawned =
        Spawn(command, WineEnvironment(env), errFile, SpawnOptions{.pipes = true, .dropOverride = true});
    return std::make_unique<BenchProcess>(spawned.pid, spawned.toChild, spawned.fromChild, errFile);
}

// The counterpart of RunNative inside the bench. Here the program's standard input stays open
// until the process object goes, so a program that reads to end of file would run into the limit.
RunResult WineBench::RunWine(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             milliseconds limit) {
    const auto start = Clock::now();
    std::unique_ptr<BenchProcess> process = StartWine(argv, env);
    RunResult result;
    result.status = process->Wait(limit);
    result.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    result.out = process->Output();
    result.err = process->Errors();
    return result;
}

std::unique_ptr<BenchProcess> WineBench::StartDialog(const std::string& desktop, const std::string& language,
                                                     const std::vector<std::string>& env) {
    std::vector<std::string> settings = LanguageEnvironment(language);
    settings.insert(settings.end(), env.begin(), env.end());
    // The process returned is wine's explorer, which opens the named desktop and starts the dialog
    // in it. The caller's settings follow the language's and so win over them.
    return StartWine({"explorer", "/desktop=" + desktop + ",480x320", m_programs.dialog}, settings);
}

std::unique_ptr<BenchProcess> WineBench::StartProbe(const std::string& desktop, const std::string& language,
                                                    std::vector<std::string> args) {
    args.insert(args.begin(), {m_programs.probe, "--language", language});
    // The first insert has put three entries in front, so position 3 is always there: probe,
    // --language, en, then --desktop and its name, then the caller's arguments.
    if (!desktop.empty()) args.insert(args.begin() + 3, {"--desktop", desktop});
    return StartWine(args, LanguageEnvironment(language));
}

// Keeps the lines that start with "hid " and returns them without that word: "hid X 3a7e:3208"
// becomes "X 3a7e:3208".
std::vector<std::string> WineBench::ListHid() {
    const RunResult listed = RunWine({m_programs.probe, "--list-hid"}, {}, std::chrono::seconds(60));
    std::vector<std::string> lines;
    std::stringstream s(listed.out);
    std::string line;
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("hid ", 0) == 0) lines.push_back(line.substr(4));
    }
    return lines;
}

bool WineBench::WaitForHid(const std::string& vidPid, bool present, milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        bool found = false;
        for (const std::string& line : ListHid()) {
            // The space before the ids makes them match as a whole last field, not as the tail of
            // a longer word.
            found = found || line.ends_with(" " + vidPid);
        }
        if (found == present) return true;
        // The time is looked at after a listing, so there is at least one even with a limit of
        // zero, and the last may run past the limit.
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(100));
    }
}

}  // namespace brivon::winepad
