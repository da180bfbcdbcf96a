// The general decoder's front end on 20-minute files of its two most common kinds, a mono Opus voice
// note (32 kbit/s) and a stereo 44.1 kHz M4A/AAC (128 kbit/s), both pink noise made with ffmpeg:
// `kestrivo f --preproc --no-vad` (decode, fold to mono, resample to 16 kHz) against
// `ffmpeg -i f -ac 1 -ar 16000 -f f32le /dev/null` on the same file, in turn in every round. Prints
// median times and per-round ratios, CPU time, and each program's peak resident memory beside the goal:
// the 16 kHz signal as floats plus 40 MiB.
//   KESTRIVO_BENCH_MINUTES  length of the files (default 20)
//   KESTRIVO_BENCH_ROUNDS   rounds per file (default 5)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/run_program.h"
#include "support/child_run.h"
#include "support/series.h"
#include "support/cores.h"

using namespace bench_support;

namespace {

constexpr double mib = 1024.0 * 1024.0;

struct BenchFile {
    const char* label;
    const char* name;
    const char* encode;  // ffmpeg arguments between the noise source and the output
    unsigned rate;       // the rate the file decodes at
};

}  // namespace

int main() {
    bench_support::print_bench_cores();
    const int minutes = env_int("KESTRIVO_BENCH_MINUTES", 20);
    const int rounds = env_int("KESTRIVO_BENCH_ROUNDS", 5);
    const double seconds = 60.0 * minutes;
    test_support::TempDir dir;
    const BenchFile files[] = {
        {"Opus mono 32k (Ogg)", "voice.opus", "-ar 48000 -ac 1 -c:a libopus -b:a 32k", 48000},
        {"AAC stereo 44.1 kHz 128k (M4A)", "music.m4a", "-ar 44100 -ac 2 -c:a aac -b:a 128k", 44100},
    };
    std::printf(
        "General decoder front end of %d-minute files (pink noise): `kestrivo f --preproc --no-vad` vs\n"
        "`ffmpeg -i f -ac 1 -ar 16000 -f f32le /dev/null`, %d rounds, medians\n"
        "| file | ours (s) | ffmpeg (s) | ours/ffmpeg | CPU ours/ffmpeg | peak MiB ours | ffmpeg | goal MiB |\n"
        "|---|---|---|---|---|---|---|---|\n",
        minutes, rounds);
    std::fflush(stdout);
    bool ok = true;
    for (const BenchFile& f : files) {
        const std::string path = dir.file(f.name);
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=" + std::to_string(seconds) +
                                 ":c=pink:r=" + std::to_string(f.rate) + ":a=0.2:seed=7 " + f.encode + " '" + path +
                                 "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
        Series ours, ffmpeg;
        for (int r = 0; r < rounds; ++r) {
            ours.add(run_child({KESTRIVO_EXE, path, "--preproc", "--no-vad"}));
            ffmpeg.add(run_child({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "16000",
                                  "-f", "f32le", "/dev/null"}));
        }
        const double goal = std::round(seconds * 16000.0) * sizeof(float) + 40.0 * mib;
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f |\n", f.label, median(ours.seconds),
                    median(ffmpeg.seconds), median(ratios(ours.seconds, ffmpeg.seconds)),
                    median(ratios(ours.cpu, ffmpeg.cpu)), ours.peak_kib / 1024.0, ffmpeg.peak_kib / 1024.0, goal / mib);
        std::fflush(stdout);
        if (!ours.ok || !ffmpeg.ok) {
            std::fprintf(stderr, "a run on %s failed (ours %d, ffmpeg %d)\n", path.c_str(), ours.ok, ffmpeg.ok);
            ok = false;
        }
        if (static_cast<double>(ours.peak_kib) * 1024.0 > goal)
            std::printf("  peak memory ABOVE the goal for %s\n", f.label);
    }
    std::printf("Goal: ours/ffmpeg <= 1.0 on both files; peak memory <= the 16 kHz signal + 40 MiB.\n");
    return ok ? 0 : 1;
}
