#pragma once
// A benchmark's child process: run with its output discarded, timed as a whole, with its peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_support {

struct ChildRun {
    int exit_code = -1;
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // user and system time of the child and its threads
    double sys_seconds = 0.0;
    long peak_kib = 0;  // ru_maxrss of the child
};

inline double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// Runs a program with its output discarded and returns its exit code, wall time and peak memory.
inline ChildRun run_child(const std::vector<std::string>& args) {
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    run.sys_seconds = seconds_of(usage.ru_stime);
    run.cpu_seconds = seconds_of(usage.ru_utime) + run.sys_seconds;
    return run;
}

// Starts the program with `args`, its console thrown away, without waiting; returns the child's id.
inline pid_t start_child(const std::string& exe, const std::vector<std::string>& args) {
    std::fflush(stdout);  // else the child's freopen writes our buffered lines a second time
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace bench_support
