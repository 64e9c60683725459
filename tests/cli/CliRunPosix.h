// CliRun.h on a POSIX system: the tool started with posix_spawn, its question answered on a
// pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace brivon::test {

// The environment of a run: nothing of the caller's locale, the virtual clock on.
inline std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "BRIVON_SIM_VIRTUAL_CLOCK=1", "LANG=en_US.UTF-8"};
    for (const std::string& e : extra) {
        const std::string key = e.substr(0, e.find('=') + 1);
        bool replaced = false;
        for (std::string& have : env) {
            if (have.rfind(key, 0) == 0) {
                have = e;
                replaced = true;
            }
        }
        if (!replaced) env.push_back(e);
    }
    return env;
}

inline std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Waits for the child; kills it when it outlives the limit.
inline int WaitFor(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    for (;;) {
        int wstatus = 0;
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "brivon-update-cli did not end within the limit";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Starts `program` (the tool unless told otherwise) with `args` in the environment of a run, its
// files set up by `actions` (which this destroys). 0, with its process id in `pid`, or the error
// of posix_spawn.
inline int Spawn(posix_spawn_file_actions_t& actions, std::vector<std::string> args,
                 const std::vector<std::string>& extraEnv, pid_t& pid, const char* program = kCli) {
    args.insert(args.begin(), program);
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Runs `program` with standard input from /dev/null and its output into files of `dir`.
inline RunResult RunProgram(const char* program, const TempDir& dir, std::vector<std::string> args,
                            const std::vector<std::string>& extraEnv = {}) {
    const std::string outPath = dir.File("stdout.txt");
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // In the test's own directory, so a relative file the tool writes goes there too.
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = Spawn(actions, args, extraEnv, pid, program);
    RunResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
        return result;
    }
    result.status = WaitFor(pid);
    result.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// Runs the tool that way.
inline RunResult RunCli(const TempDir& dir, std::vector<std::string> args,
                        const std::vector<std::string>& extraEnv = {}) {
    return RunProgram(kCli, dir, std::move(args), extraEnv);
}

// Runs an update on a pseudo-terminal and answers the y/N prompt with `answer`.
inline TerminalRun RunOnTerminal(const std::vector<std::string>& extraArgs, const std::string& answer,
                                 const std::vector<std::string>& extraEnv = {}) {
    TerminalRun run;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    const int spawned = Spawn(actions, extraArgs, extraEnv, pid);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        ADD_FAILURE() << "cannot start " << kCli;
        return run;
    }
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // the tool ended: the terminal is closed (EIO)
            run.screen.append(buf, static_cast<size_t>(n));
        }
        if (!answered && Has(run.screen, "[y/N] ")) {
            const std::string line = answer + "\n";
            EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            answered = true;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    ::close(master);
    run.status = WaitFor(pid);
    EXPECT_TRUE(answered) << run.screen;
    return run;
}

}  // namespace brivon::test
