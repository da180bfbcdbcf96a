// Shards on one machine: the same corpus analysed by one process with the runtime's default thread
// count, by one process with --threads 2, and by two shard processes side by side with --threads 1
// each, all with the speech gate and the bundled detector. Reports files per second of each and the
// ratios to the single process, medians of alternating rounds, and checks that the two shards' CSV files
// merge to the single process's CSV file.
//   build/shard_bench [corpus_dir] [rounds]      (default: build/samples, the main job's recordings; 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/run_program.h"
#include "support/child_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double wall = -1;  // until the last process ended; -1 when one failed (exit code 1 or a signal)
    double cpu = 0;    // user + system seconds of all the processes
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Runs the commands side by side. Exit code 2 (AI found) is a result.
Timing run_side_by_side(const std::vector<std::vector<std::string>>& commands) {
    const auto begin = Clock::now();
    std::vector<pid_t> pids;
    for (const auto& args : commands) pids.push_back(bench_support::start_child(KESTRIVO_EXE, args));
    bool ok = true;
    Timing timing;
    for (pid_t pid : pids) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) != 1;
        timing.cpu += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    }
    if (ok) timing.wall = std::chrono::duration<double>(Clock::now() - begin).count();
    return timing;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int count_rows(const std::string& csv_path) {
    const std::string text = test_support::slurp(csv_path);
    // Rows of the main job's samples hold no quoted line feeds: one line each after the header.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = argc > 1 ? argv[1] : std::string(KESTRIVO_BUILD_DIR) + "/samples";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    test_support::TempDir dir;
    const std::vector<std::string> common = {corpus, "-r", "--cpu"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = common;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    struct Setup {
        const char* name;
        std::vector<std::vector<std::string>> commands;
        std::vector<double> seconds;
        std::vector<double> cpu_seconds;
    };
    std::vector<Setup> setups = {
        {"1 process, default threads", {with({"--csv", dir.file("one.csv")})}, {}, {}},
        {"1 process, --threads 2", {with({"--threads", "2", "--csv", dir.file("one_t2.csv")})}, {}, {}},
        {"2 shards side by side, --threads 1 each",
         {with({"--shard", "0/2", "--threads", "1", "--csv", dir.file("s0.csv")}),
          with({"--shard", "1/2", "--threads", "1", "--csv", dir.file("s1.csv")})},
         {},
         {}},
    };
    // A warm-up round fills the page cache; then the set-ups alternate, round after round.
    for (int round = -1; round < rounds; ++round) {
        for (Setup& s : setups) {
            const Timing timing = run_side_by_side(s.commands);
            if (timing.wall < 0) {
                std::fprintf(stderr, "%s: a run failed (is %s a folder of recordings, and set-up done?)\n", s.name,
                             corpus.c_str());
                return 1;
            }
            if (round >= 0) {
                s.seconds.push_back(timing.wall);
                s.cpu_seconds.push_back(timing.cpu);
            }
        }
    }
    const int files = count_rows(dir.file("one.csv"));
    const std::string merge = std::string(KESTRIVO_BUILD_DIR) + "/kestrivo-merge -o '" + dir.file("merged.csv") +
                              "' '" + dir.file("s0.csv") + "' '" + dir.file("s1.csv") + "' 2>/dev/null";
    const bool merged_same = std::system(merge.c_str()) == 0 &&
                             test_support::slurp(dir.file("merged.csv")) == test_support::slurp(dir.file("one.csv"));

    std::printf(
        "corpus %s: %d files; medians of %d alternating rounds; wall time to the last process's end,\n"
        "files/s and its ratio to one process; CPU time of all processes (a busy machine shows in the gap)\n",
        corpus.c_str(), files, rounds);
    const double base = files / median(setups[0].seconds);
    for (const Setup& s : setups) {
        const double rate = files / median(s.seconds);
        std::printf("  %-42s %6.2f s wall  %6.2f files/s  x%.2f   %6.2f s CPU\n", s.name, median(s.seconds), rate,
                    rate / base, median(s.cpu_seconds));
    }
    std::printf("  merged shard CSVs %s the single process's CSV\n", merged_same ? "equal" : "DIFFER FROM");
    return merged_same ? 0 : 1;
}
