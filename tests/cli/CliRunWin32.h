// CliRun.h on Windows (under wine in CI): the tool started with CreateProcessW, its output into
// files, its question answered on a console of the test's own (a pseudo console, which renders
// what the tool writes to it as UTF-8 text with terminal sequences, as Windows Terminal gets it).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::test {

// One argument as the C runtime reads it back from a command line.
inline std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

inline std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = QuotedArgument(win32::Utf8ToWide(program));
    for (const std::string& arg : args) line += L" " + QuotedArgument(win32::Utf8ToWide(arg));
    return line;
}

inline std::wstring EnvKey(const std::wstring& entry) {
    std::wstring key = entry.substr(0, entry.find(L'=', 1));
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
    return key;
}

// The environment block of a run: the test's own (wine's settings are in it) without the caller's
// locale and BRIVON_ settings, then the virtual clock on and English (wine gives a program the UI
// language LANG names), then `extra`.
inline std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::wstring> env;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p != L'\0'; p += std::wcslen(p) + 1) {
        const std::wstring key = EnvKey(p);
        if (key == L"LANG" || key == L"LANGUAGE" || key.rfind(L"LC_", 0) == 0 ||
            key.rfind(L"BRIVON_", 0) == 0)
            continue;
        env.emplace_back(p);
    }
    FreeEnvironmentStringsW(strings);
    std::vector<std::string> settings = {"BRIVON_SIM_VIRTUAL_CLOCK=1", "LANG=en_US.UTF-8"};
    settings.insert(settings.end(), extra.begin(), extra.end());
    for (const std::string& setting : settings) {
        const std::wstring entry = win32::Utf8ToWide(setting);
        const auto same = [&entry](const std::wstring& have) { return EnvKey(have) == EnvKey(entry); };
        env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
        env.push_back(entry);
    }
    std::wstring block;
    for (const std::wstring& entry : env) block += entry + L'\0';
    return block + L'\0';
}

// A file handle the child inherits: standard input from `path`, or its output into it.
inline HANDLE InheritableFile(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts `program` with `args` in the environment of a run, in `dir`, with the given standard
// handles (inherited) and creation flags. The process handle, or null.
inline HANDLE StartProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv, const std::filesystem::path& dir,
                           HANDLE in, HANDLE out, HANDLE err, DWORD flags, DWORD* processId = nullptr) {
    std::wstring line = CommandLine(program, args);
    std::wstring env = EnvironmentBlock(extraEnv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring cwd = dir.wstring();
    if (!CreateProcessW(win32::Utf8ToWide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_UNICODE_ENVIRONMENT, env.data(), cwd.empty() ? nullptr : cwd.c_str(),
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    if (processId != nullptr) *processId = process.dwProcessId;
    return process.hProcess;
}

// Waits for the process and closes its handle; ends it when it outlives the limit.
inline int WaitFor(HANDLE process) {
    if (process == nullptr) return -1;
    const auto limitMs = static_cast<DWORD>(std::chrono::milliseconds(kRunLimit).count());
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, static_cast<UINT>(-1));
        WaitForSingleObject(process, INFINITE);
        ADD_FAILURE() << "brivon-update-cli did not end within the limit";
    } else if (!GetExitCodeProcess(process, &code)) {
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(process);
    return static_cast<int>(code);
}

// Runs `program` with standard input from NUL and its output into files of `dir`, without a
// console (as a script or a service runs it with its output sent to files).
inline RunResult RunProgram(const std::string& program, const TempDir& dir, std::vector<std::string> args,
                            const std::vector<std::string>& extraEnv = {}) {
    const std::filesystem::path outPath = dir.Path() / "stdout.txt";
    const std::filesystem::path errPath = dir.Path() / "stderr.txt";
    const HANDLE in = InheritableFile(L"NUL", false);
    const HANDLE out = InheritableFile(outPath.wstring(), true);
    const HANDLE err = InheritableFile(errPath.wstring(), true);
    // In the test's own directory, so a relative file the tool writes goes there too.
    const auto start = std::chrono::steady_clock::now();
    const HANDLE process = StartProgram(program, args, extraEnv, dir.Path(), in, out, err, DETACHED_PROCESS);
    for (const HANDLE h : {in, out, err}) CloseHandle(h);
    RunResult result;
    result.status = WaitFor(process);
    result.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.out = ReadFile(outPath.string());
    result.err = ReadFile(errPath.string());
    return result;
}

// Whether `extraEnv` sets the language of the run.
inline bool NamesLanguage(const std::vector<std::string>& extraEnv) {
    for (const std::string& e : extraEnv) {
        if (e.rfind("LANG=", 0) == 0 || e.rfind("LC_ALL=", 0) == 0 || e.rfind("LC_MESSAGES=", 0) == 0)
            return true;
    }
    return false;
}

// The same run in the language `extraEnv` names. wine gives a program the UI language of the LANG
// (LC_ALL, LC_MESSAGES) it was started with on the build machine's side, not of its Windows
// environment: such a run is started from that side, by /bin/sh (whose environment is the Windows
// one wine hands it), with its output into files there; wine cannot wait for a program of that
// side, so the shell leaves the status in a file.
inline RunResult RunInLanguage(const std::string& program, const TempDir& dir,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& extraEnv) {
    const std::filesystem::path status = dir.Path() / "status.txt";
    std::filesystem::remove(status);
    std::vector<std::string> shell = {
        "-c", "\"$@\" </dev/null >stdout.txt 2>stderr.txt; echo $? >status.tmp; mv status.tmp status.txt",
        "sh", BRIVON_WINE, program};
    shell.insert(shell.end(), args.begin(), args.end());
    const HANDLE none = InheritableFile(L"NUL", false);
    const auto start = std::chrono::steady_clock::now();
    const HANDLE shellProcess =
        StartProgram("Z:/bin/sh", shell, extraEnv, dir.Path(), none, none, none, DETACHED_PROCESS);
    CloseHandle(none);
    if (shellProcess != nullptr) CloseHandle(shellProcess);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!std::filesystem::exists(status) && std::chrono::steady_clock::now() < deadline) Sleep(10);
    const std::string code = ReadFile(status.string());
    if (code.empty()) {
        ADD_FAILURE() << "brivon-update-cli did not end within the limit";
        return result;
    }
    result.status = std::stoi(code);
    result.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.out = ReadFile((dir.Path() / "stdout.txt").string());
    result.err = ReadFile((dir.Path() / "stderr.txt").string());
    return result;
}

// Runs the tool that way.
inline RunResult RunCli(const TempDir& dir, std::vector<std::string> args,
                        const std::vector<std::string>& extraEnv = {}) {
    if (NamesLanguage(extraEnv)) return RunInLanguage(kCli, dir, args, extraEnv);
    return RunProgram(kCli, dir, std::move(args), extraEnv);
}

// ---- on a console ----

// The pseudo console functions of Windows 10 (1809) and wine, looked up where they are: the build
// targets Windows 7, whose headers leave them out.
struct PseudoConsoleApi {
    using Create = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
    using Close = void(WINAPI*)(void*);
    static constexpr DWORD_PTR kAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
    Create create = nullptr;
    Close close = nullptr;
    PseudoConsoleApi() {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        create =
            reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
        close =
            reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
    }
};

// What a pseudo console sent, as the text it shows: its terminal sequences (cursor moves,
// colours, the cursor shown and hidden) left out, but the blanks it moves the cursor over. A
// console draws what changed on its screen, not what the program wrote: a line drawn again shows
// only where it differs.
inline std::string ShownText(const std::string& rendered) {
    std::string shown;
    for (size_t i = 0; i < rendered.size(); ++i) {
        if (rendered[i] != '\x1b' || i + 1 >= rendered.size()) {
            shown.push_back(rendered[i]);
            continue;
        }
        if (rendered[i + 1] == '[') {  // CSI: parameters, then a final byte from @ to ~
            const size_t start = i + 2;
            i = start;
            while (i < rendered.size() && (rendered[i] < '@' || rendered[i] > '~')) ++i;
            // The console moves the cursor over blanks it need not draw (a space at a line's end).
            if (i < rendered.size() && rendered[i] == 'C') {
                const std::string count = rendered.substr(start, i - start);
                shown.append(count.empty() ? 1 : static_cast<size_t>(std::atoi(count.c_str())), ' ');
            }
        } else if (rendered[i + 1] == ']') {  // OSC: up to BEL or ESC backslash
            i += 2;
            while (i < rendered.size() && rendered[i] != '\a' && rendered[i] != '\x1b') ++i;
            if (i < rendered.size() && rendered[i] == '\x1b') ++i;
        } else {
            ++i;
        }
    }
    return shown;
}

// This test program, as the path wine starts it by.
inline std::string TestProgram() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return win32::WideToUtf8(path);
}

// The console run below, carried out by a copy of this test program started with
// `--console-run ANSWER COUNT SETTING... ARG...` (cli_windows_main.cpp).
inline constexpr const char* kConsoleRunOption = "--console-run";
// A copy of this test program started with this only waits, holding a console for the test.
inline constexpr const char* kHoldConsoleOption = "--hold-console";

// A console of the test's own, without a window: a pseudo console (as Windows Terminal makes one)
// whose rendering the test reads and whose keyboard it types on. The test process attaches to it,
// so that the programs it starts there share it (and its Ctrl-C); it lets go of it at the end. One
// at a time.
class PrivateConsole {
  public:
    PrivateConsole() {
        HANDLE inputRead = nullptr;
        HANDLE outputWrite = nullptr;
        if (!CreatePipe(&inputRead, &m_inputWrite, nullptr, 0) ||
            !CreatePipe(&m_outputRead, &outputWrite, nullptr, 0))
            return;
        // Wide enough that no line of the tool is wrapped.
        const bool made = m_api.create != nullptr && m_api.close != nullptr &&
                          SUCCEEDED(m_api.create(COORD{400, 50}, inputRead, outputWrite, 0, &m_console));
        CloseHandle(inputRead);  // the pseudo console keeps its own
        CloseHandle(outputWrite);
        if (!made) {
            m_console = nullptr;
            m_problem = "CreatePseudoConsole failed";
            return;
        }
        m_reader = std::thread([this] {
            char buffer[4096];
            DWORD n = 0;
            while (::ReadFile(m_outputRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_rendered.append(buffer, n);
            }
        });
        // A program that only holds the console, for the test to attach to: a copy of this test
        // program that waits (cli_windows_main.cpp).
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> storage(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        InitializeProcThreadAttributeList(attributes, 1, 0, &size);
        UpdateProcThreadAttribute(attributes, 0, PseudoConsoleApi::kAttribute, m_console, sizeof m_console,
                                  nullptr, nullptr);
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.lpAttributeList = attributes;
        std::wstring holder = CommandLine(TestProgram(), {kHoldConsoleOption});
        PROCESS_INFORMATION process{};
        const bool started =
            CreateProcessW(nullptr, holder.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &startup.StartupInfo, &process);
        DeleteProcThreadAttributeList(attributes);
        if (!started) {
            m_problem = "the console's holder did not start: error " + std::to_string(GetLastError());
            return;
        }
        CloseHandle(process.hThread);
        m_holder = process.hProcess;
        // The holder attaches as it starts.
        FreeConsole();
        for (int attempt = 0; attempt < 100 && !m_attached; ++attempt) {
            m_attached = AttachConsole(process.dwProcessId) != 0;
            if (!m_attached) Sleep(20);
        }
        if (!m_attached) {
            m_problem = "AttachConsole failed: error " + std::to_string(GetLastError());
            return;
        }
        // Ctrl-C on this console is the tool's: the test goes on. By a handler, not by ignoring
        // Ctrl-C, which the programs the test starts would inherit.
        SetConsoleCtrlHandler(IgnoreEvent, TRUE);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        m_conin = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr);
        m_conout = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
    }
    ~PrivateConsole() {
        for (HANDLE h : {m_conin, m_conout}) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        if (m_attached) FreeConsole();
        SetConsoleCtrlHandler(IgnoreEvent, FALSE);
        if (m_holder != nullptr) {
            TerminateProcess(m_holder, 0);
            WaitForSingleObject(m_holder, INFINITE);
            CloseHandle(m_holder);
        }
        if (m_console != nullptr) m_api.close(m_console);
        if (m_inputWrite != nullptr) CloseHandle(m_inputWrite);
        if (m_reader.joinable()) m_reader.join();
        if (m_outputRead != nullptr) CloseHandle(m_outputRead);
    }
    PrivateConsole(const PrivateConsole&) = delete;
    PrivateConsole& operator=(const PrivateConsole&) = delete;

    bool Ready() const { return m_conin != INVALID_HANDLE_VALUE && m_conout != INVALID_HANDLE_VALUE; }
    // Why it is not ready.
    const std::string& Problem() const { return m_problem; }
    // The console's own handles, for a program started on it.
    HANDLE Input() const { return m_conin; }
    HANDLE Output() const { return m_conout; }
    // Keys typed on the console's keyboard ("\r" is Enter).
    void Type(const std::string& keys) {
        DWORD written = 0;
        ::WriteFile(m_inputWrite, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
    }
    std::string Raw() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rendered;
    }
    // What it shows so far, without its terminal sequences.
    std::string Shown() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ShownText(m_rendered);
    }

  private:
    static BOOL WINAPI IgnoreEvent(DWORD /*event*/) { return TRUE; }

    PseudoConsoleApi m_api;
    void* m_console = nullptr;
    HANDLE m_inputWrite = nullptr;
    HANDLE m_outputRead = nullptr;
    HANDLE m_holder = nullptr;
    HANDLE m_conin = INVALID_HANDLE_VALUE;
    HANDLE m_conout = INVALID_HANDLE_VALUE;
    bool m_attached = false;
    std::string m_problem = "CONIN$ or CONOUT$ cannot be opened";
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_rendered;
};

// Runs the tool on a console of its own and answers its y/N question with `answer` (none expected
// when it is empty). A run in another language than the test's is carried out by a copy of this
// test program started in that language (RunInLanguage), as wine gives a program the language it
// was started with: the console run's screen is then that program's output.
inline TerminalRun RunOnConsole(const std::vector<std::string>& args, const std::string& answer,
                                const std::vector<std::string>& extraEnv = {}) {
    TerminalRun run;
    if (NamesLanguage(extraEnv)) {
        std::vector<std::string> settings;
        for (const std::string& e : extraEnv) {
            if (!NamesLanguage({e})) settings.push_back(e);
        }
        std::vector<std::string> copyArgs = {kConsoleRunOption, answer, std::to_string(settings.size())};
        copyArgs.insert(copyArgs.end(), settings.begin(), settings.end());
        copyArgs.insert(copyArgs.end(), args.begin(), args.end());
        TempDir dir;
        const RunResult copy = RunInLanguage(TestProgram(), dir, copyArgs, extraEnv);
        run.status = copy.status;
        run.screen = copy.out;
        EXPECT_EQ(copy.err.find("Failure"), std::string::npos) << copy.err;
        return run;
    }
    PrivateConsole console;
    if (!console.Ready()) {
        ADD_FAILURE() << "no pseudo console: " << console.Problem();
        return run;
    }
    const HANDLE process =
        StartProgram(kCli, args, extraEnv, {}, console.Input(), console.Output(), console.Output(), 0);
    bool answered = answer.empty();
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (process != nullptr && WaitForSingleObject(process, 20) == WAIT_TIMEOUT &&
           std::chrono::steady_clock::now() < deadline) {
        if (!answered && Has(console.Shown(), "[y/N] ")) {
            console.Type(answer + "\r");
            answered = true;
        }
    }
    run.status = WaitFor(process);
    Sleep(100);  // the console renders what the tool wrote last
    run.screen = console.Shown();
    EXPECT_TRUE(answered) << run.screen;
    return run;
}

// Runs an update on a console and answers the y/N prompt with `answer`.
inline TerminalRun RunOnTerminal(const std::vector<std::string>& extraArgs, const std::string& answer,
                                 const std::vector<std::string>& extraEnv = {}) {
    return RunOnConsole(extraArgs, answer, extraEnv);
}

}  // namespace brivon::test
