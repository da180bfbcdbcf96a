// What the JSON Lines file and the HTML report cost on a large batch: the same 10,000-file batch (with the
// static test model, whose windows cost microseconds, so the reports are not hidden behind the model) run
// with a plain CSV file and with --jsonl --html as well, alternately, with wall time and peak memory;
// then the same at 2,500 files to show how memory grows with the number of files.
//   build/report_overhead [files, default 10000] [rounds, default 3]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/run_program.h"
#include "../tests/support/wav_writer.h"
#include "support/child_run.h"
#include "support/cores.h"

namespace {

using bench_support::ChildRun;
using bench_support::run_child;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    double csv_s, both_s;
    long csv_kib, both_kib;
};

// Alternates the two runs `rounds` times; medians of time, largest peak memory.
bool measure(const test_support::TempDir& dir, const std::string& corpus, int rounds, Pair& pair) {
    const std::string model = std::string(KESTRIVO_SOURCE_DIR) + "/tests/fixtures/models/static64000.onnx";
    const std::vector<std::string> base = {KESTRIVO_EXE, corpus, "-r",    "--cpu",          "--no-vad",
                                           "--model",    model,  "--csv", dir.file("r.csv")};
    std::vector<std::string> both = base;
    for (const char* extra : {"--jsonl", "r.jsonl", "--html", "r.html"})
        both.push_back(extra[0] == '-' ? extra : dir.file(extra));
    std::vector<double> csv_times, both_times;
    pair.csv_kib = pair.both_kib = 0;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun plain = run_child(base);
        const ChildRun full = run_child(both);
        if (plain.exit_code == 1 || full.exit_code == 1 || plain.exit_code > 2 || full.exit_code > 2) {
            std::fprintf(stderr, "a run failed (exit %d / %d)\n", plain.exit_code, full.exit_code);
            return false;
        }
        csv_times.push_back(plain.seconds);
        both_times.push_back(full.seconds);
        pair.csv_kib = std::max(pair.csv_kib, plain.peak_kib);
        pair.both_kib = std::max(pair.both_kib, full.peak_kib);
    }
    pair.csv_s = median(csv_times);
    pair.both_s = median(both_times);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_bench_cores();
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    test_support::TempDir dir;

    // Files of 4.5 s (two windows each) of a faint chirp, a hundred to a folder.
    std::vector<float> chirp(72000);
    for (size_t i = 0; i < chirp.size(); ++i)
        chirp[i] = 0.2f * static_cast<float>(std::sin(1e-6 * static_cast<double>(i) * static_cast<double>(i)));
    const std::string one = dir.file("one.wav");
    if (!test_support::write_sound_file(one, chirp, 16000, 1)) return 1;
    for (int i = 0; i < files; ++i) {
        const std::string folder = dir.file("corpus/" + std::to_string(i / 100));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(one, folder + "/f" + std::to_string(i) + ".wav");
    }

    Pair whole{}, quarter{};
    if (!measure(dir, dir.file("corpus"), rounds, whole)) return 1;
    // A quarter of the corpus: the first quarter of its folders.
    for (int i = files / 4; i < files; i += 100)
        std::filesystem::remove_all(dir.file("corpus/" + std::to_string(i / 100)));
    if (!measure(dir, dir.file("corpus"), rounds, quarter)) return 1;

    std::printf("%d files, %d rounds (median time, largest peak memory)\n", files, rounds);
    std::printf("  CSV only:            %7.2f s  %7.1f MiB\n", whole.csv_s, whole.csv_kib / 1024.0);
    std::printf("  CSV + JSONL + HTML:  %7.2f s  %7.1f MiB\n", whole.both_s, whole.both_kib / 1024.0);
    std::printf("  extra time: %+.1f%% (goal < 5%%)\n", 100.0 * (whole.both_s / whole.csv_s - 1.0));
    std::printf("  peak memory at %d files: CSV only %.1f MiB, with reports %.1f MiB\n", files / 4,
                quarter.csv_kib / 1024.0, quarter.both_kib / 1024.0);
    std::printf("  memory per file beyond a CSV run: %.2f KiB (the report's rows)\n",
                static_cast<double>((whole.both_kib - whole.csv_kib) - (quarter.both_kib - quarter.csv_kib)) /
                    (files - files / 4));
    return 0;
}
