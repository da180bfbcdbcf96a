// The program under taskset: every thread it starts, its own and the runtime's, stays on the cores it was
// given, as /proc/<pid>/task/*/status shows while it runs (a single file, a batch of several jobs, the
// service). Left to itself the runtime pins one thread per core of the machine, most of them elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/wav_writer.h"
#include "support/white_noise.h"

using test_support::TempDir;

namespace {

// The cores of a list such as "0-2,5".
std::set<int> cores_of(const std::string& list) {
    std::set<int> cores;
    std::stringstream in(list);
    std::string range;
    while (std::getline(in, range, ',')) {
        const size_t dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        for (int c = first; c <= last; ++c) cores.insert(c);
    }
    return cores;
}

// Two of the cores this test may use (one on a machine of one), as taskset takes them.
std::string two_usable_cores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "0";
    std::string list;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &allowed)) list += (taken++ ? "," : "") + std::to_string(c);
    return list;
}

// What the threads of a process were seen to be allowed, over every look while it ran.
struct ThreadsSeen {
    std::set<std::string> outside;  // "tid: list" of each thread allowed beyond the given cores
    size_t most = 0;                // the most threads seen at once
};

// Looks once the process is the program (before, it is the fork, then taskset, with the test's cores).
void look_at_threads(pid_t pid, const std::set<int>& given, ThreadsSeen& seen) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    if (name != "kestrivo") return;
    std::error_code error;
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("Cpus_allowed_list:")) continue;
            ++count;
            const std::string list = line.substr(line.find_first_not_of(" \t", 18));
            for (int core : cores_of(list))
                if (!given.count(core)) seen.outside.insert(task.path().filename().string() + ": " + list);
        }
    }
    seen.most = std::max(seen.most, count);
}

// Starts the program under `taskset -c cores` with its output in files of `dir`.
pid_t start_pinned(const std::string& cores, const std::vector<std::string>& args, const TempDir& dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<std::string> all = {"taskset", "-c", cores, KESTRIVO_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/usr/bin/taskset", argv.data());
        _exit(127);
    }
    return pid;
}

// Looks at the threads every few milliseconds until the process ends; its exit code.
int watch_until_exit(pid_t pid, const std::set<int>& given, ThreadsSeen& seen) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        look_at_threads(pid, given, seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ThreadAffinity : public testing::Test {
protected:
    void SetUp() override {
        // 44.1 kHz stereo, so that the resampler's threads run too.
        const std::vector<float> noise = test_support::white_noise(2 * 44100 * 40, 7);
        std::filesystem::create_directories(dir.file("batch"));
        for (const char* name : {"batch/a.wav", "batch/b.wav", "batch/c.wav"})
            ASSERT_TRUE(test_support::write_sound_file(dir.file(name), noise, 44100, 2));
    }

    TempDir dir;
    const std::string cores = two_usable_cores();
    const std::set<int> given = cores_of(cores);
};

TEST_F(ThreadAffinity, EveryThreadOfARunStaysOnTheGivenCores) {
    // One file with the default threads (the detector's pool), and a batch with the default jobs.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {dir.file("batch/a.wav"), "--cpu"}, {dir.file("batch"), "--cpu", "--csv", dir.file("r.csv")}}) {
        ThreadsSeen seen;
        const int exit_code = watch_until_exit(start_pinned(cores, args, dir), given, seen);
        EXPECT_NE(exit_code, 1) << test_support::slurp(dir.file("err.txt"));
        EXPECT_GT(seen.most, 1u) << "the run ended before its threads were seen";
        EXPECT_TRUE(seen.outside.empty()) << args[0] << " under taskset -c " << cores << ": "
                                          << *seen.outside.begin();
    }
}

TEST_F(ThreadAffinity, EveryThreadOfTheServiceStaysOnTheGivenCores) {
    const pid_t pid = start_pinned(cores, {"serve", "--cpu", "--listen", "127.0.0.1:0"}, dir);
    ThreadsSeen seen;
    bool ready = false;
    for (int i = 0; i < 3000 && !ready && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        look_at_threads(pid, given, seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready = test_support::slurp(dir.file("err.txt")).find("[serve] ready") != std::string::npos;
    }
    ASSERT_TRUE(ready) << test_support::slurp(dir.file("err.txt"));
    look_at_threads(pid, given, seen);
    kill(pid, SIGTERM);
    watch_until_exit(pid, given, seen);
    // The default workers follow the cores given.
    const std::string err = test_support::slurp(dir.file("err.txt"));
    EXPECT_NE(err.find("[serve] ready: " + std::to_string(given.size()) + " worker(s)"), std::string::npos) << err;
    EXPECT_TRUE(seen.outside.empty()) << "serve under taskset -c " << cores << ": " << *seen.outside.begin();
}

}  // namespace
