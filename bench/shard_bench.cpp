// Shards on the cores this benchmark may use (N of them, as taskset gives them; every process inherits
// them): the same corpus analysed by the best single-job process (--jobs 1 --threads 1, and --jobs 1 with
// its default N threads), by one process with --jobs N, and by N shard processes side by side with
// --jobs 1 --threads 1 each, all with the speech gate and the bundled detector. Reports files per second of
// each and the ratios to the best single-job process, medians of alternating rounds, and checks that the
// shards' CSV files merge to the single process's CSV file.
//   taskset -c 0-3 build/shard_bench [corpus_dir] [rounds]   (default: build/samples, the main job's recordings; 3)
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
#include "support/cores.h"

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
    const int cores = bench_support::print_bench_cores().count;
    const std::string n = std::to_string(cores);
    test_support::TempDir dir;
    const std::vector<std::string> common = {corpus, "-r", "--cpu"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = common;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    struct Setup {
        std::string name;
        std::vector<std::vector<std::string>> commands;
        std::vector<double> seconds;
        std::vector<double> cpu_seconds;
    };
    std::vector<std::vector<std::string>> shards;
    std::string shard_files;
    for (int k = 0; k < cores; ++k) {
        const std::string csv = dir.file("s" + std::to_string(k) + ".csv");
        shards.push_back(with({"--shard", std::to_string(k) + "/" + n, "--jobs", "1", "--threads", "1", "--csv", csv}));
        shard_files += " '" + csv + "'";
    }
    std::vector<Setup> setups = {
        {"1 process, --jobs 1 --threads 1", {with({"--jobs", "1", "--threads", "1", "--csv", dir.file("one.csv")})},
         {}, {}},
        {"1 process, --jobs 1 (" + n + " threads)", {with({"--jobs", "1", "--csv", dir.file("threads.csv")})}, {}, {}},
        {"1 process, --jobs " + n, {with({"--jobs", n, "--csv", dir.file("many.csv")})}, {}, {}},
        {n + " shards side by side, --jobs 1 --threads 1 each", shards, {}, {}},
    };
    // A warm-up round fills the page cache; then the set-ups alternate, round after round.
    for (int round = -1; round < rounds; ++round) {
        for (Setup& s : setups) {
            const Timing timing = run_side_by_side(s.commands);
            if (timing.wall < 0) {
                std::fprintf(stderr, "%s: a run failed (is %s a folder of recordings, and set-up done?)\n",
                             s.name.c_str(), corpus.c_str());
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
                              "'" + shard_files + " 2>/dev/null";
    const bool merged_same = std::system(merge.c_str()) == 0 &&
                             test_support::slurp(dir.file("merged.csv")) == test_support::slurp(dir.file("one.csv"));

    std::printf(
        "corpus %s: %d files; medians of %d alternating rounds; wall time to the last process's end,\n"
        "files/s and its ratio to the best single-job process; CPU time of all processes (a busy machine\n"
        "shows in the gap)\n",
        corpus.c_str(), files, rounds);
    const double base = files / std::min(median(setups[0].seconds), median(setups[1].seconds));
    for (const Setup& s : setups) {
        const double rate = files / median(s.seconds);
        std::printf("  %-48s %6.2f s wall  %6.2f files/s  x%.2f   %6.2f s CPU\n", s.name.c_str(), median(s.seconds),
                    rate, rate / base, median(s.cpu_seconds));
    }
    std::printf("  --jobs %d against %d shards: x%.2f the files per second (goal >= 0.9)\n", cores, cores,
                median(setups[3].seconds) / median(setups[2].seconds));
    std::printf("  merged shard CSVs %s the single process's CSV\n", merged_same ? "equal" : "DIFFER FROM");
    return merged_same ? 0 : 1;
}
