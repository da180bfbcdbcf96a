// Front-end speed, accuracy and memory. The resampler against its filter evaluated term by term, at
// every common rate; then the whole front end (`kestrivo <file> --preproc --no-vad`: decode, fold to
// mono, resample to 16 kHz) of 20-minute files against ffmpeg and sox doing the same on the same file,
// the three in turn in every round, with medians of the times and of the per-round ratios, and each
// program's peak resident memory beside the ideal (the mono source and the 16 kHz signal as floats);
// last, the front end's CPU time on a 40-minute file against a 10-minute one.
//   KESTRIVO_BENCH_MINUTES  length of the front-end files (default 20)
//   KESTRIVO_BENCH_ROUNDS   rounds per file (default 5)
#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/resampler_reference.h"
#include "../tests/support/run_program.h"
#include "../tests/support/white_noise.h"
#include "pipeline/kernel_sums.h"
#include "pipeline/resampler.h"
#include "support/child_run.h"
#include "support/series.h"
#include "support/cores.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

constexpr double mib = 1024.0 * 1024.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using test_support::white_noise;

const char* source_name(KernelSource source) {
    switch (source) {
        case KernelSource::phase_table: return "phase table";
        case KernelSource::phase_grid: return "phase grid";
        case KernelSource::direct: return "direct";
        case KernelSource::automatic: break;
    }
    return "automatic";
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

// Five seconds of full-scale noise per rate, through the automatic choice and through the phase grid.
bool accuracy_table() {
    std::printf(
        "Resampler against the direct formula, 5 s of full-scale white noise (limit 1e-6)\n"
        "| rate (Hz) | automatic source | max |diff| | phase grid max |diff| |\n|---|---|---|---|\n");
    bool ok = true;
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 44099u, 48000u, 88200u, 96000u}) {
        const std::vector<float> in = white_noise(5 * static_cast<size_t>(rate), rate);
        std::vector<float> direct, shipped, grid;
        ok = reference::resample_to_16k(in, rate, direct) && resample_to_16k(in, rate, shipped) &&
             resample_to_16k(in, rate, grid, KernelSource::phase_grid) && ok;
        const double d_shipped = max_abs_diff(shipped, direct), d_grid = max_abs_diff(grid, direct);
        ok = ok && d_shipped <= 1e-6 && d_grid <= 1e-6;
        std::printf("| %u | %s | %.2e | %.2e |\n", rate, source_name(automatic_kernel_source(in.size(), rate)),
                    d_shipped, d_grid);
    }
    return ok;
}

// The signal in pieces of 8192 samples, as a decoder hands them over.
double streamed_seconds(const std::vector<float>& in, uint32_t rate, int threads) {
    const auto start = std::chrono::steady_clock::now();
    StreamingResampler resampler(KernelSource::automatic, threads);
    resampler.start(rate, in.size());
    for (size_t at = 0; at < in.size(); at += 8192)
        resampler.take(in.data() + at, std::min<size_t>(8192, in.size() - at));
    std::vector<float> out;
    resampler.finish(out);
    return seconds_since(start);
}

void speed_table() {
    std::printf(
        "\nResampler alone on 60 s of noise in pieces of 8192 samples (%s sums): on the caller's thread, on\n"
        "its own threads (up to 4 of the cores it may use), and the direct formula\n"
        "| rate (Hz) | source | one thread (s) | own threads (s) | direct (s) | speed-up (one thread) |\n"
        "|---|---|---|---|---|---|\n",
        kernel_sums().name);
    for (uint32_t rate : {44100u, 48000u, 44099u}) {
        const std::vector<float> in = white_noise(60 * static_cast<size_t>(rate), rate);
        const double one_s = streamed_seconds(in, rate, 1);
        const double threaded_s = streamed_seconds(in, rate, 4);
        std::vector<float> direct;
        const auto start = std::chrono::steady_clock::now();
        reference::resample_to_16k(in, rate, direct);
        const double direct_s = seconds_since(start);
        std::printf("| %u | %s | %.3f | %.3f | %.3f | %.0fx |\n", rate,
                    source_name(automatic_kernel_source(in.size(), rate)), one_s, threaded_s, direct_s,
                    direct_s / one_s);
    }
}

// Writes `frames` frames of 16-bit white noise at half scale, a second at a time so that the writer's
// own memory stays small.
bool write_noise_wav(const std::string& path, int rate, int channels, int64_t frames, unsigned seed) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-16000, 16000);
    std::vector<short> block(static_cast<size_t>(rate) * static_cast<size_t>(channels));
    bool ok = true;
    for (int64_t done = 0; ok && done < frames; done += rate) {
        const int64_t n = std::min<int64_t>(rate, frames - done);
        for (int64_t i = 0; i < n * channels; ++i) block[static_cast<size_t>(i)] = static_cast<short>(dist(gen));
        ok = sf_writef_short(f, block.data(), n) == n;
    }
    return sf_close(f) == 0 && ok;
}

using bench_support::env_int;
using bench_support::median;
using bench_support::ratios;
using bench_support::run_child;
using bench_support::Series;

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

struct BenchFile {
    std::string label;
    std::string path;
    uint32_t rate;
    int64_t frames;
};

bool front_end_table(const TempDir& dir, int minutes, int rounds) {
    const int64_t seconds = 60LL * minutes;
    const std::string wav441 = dir.file("noise_44100_stereo.wav"), wav48 = dir.file("noise_48000_stereo.wav");
    const std::string wav44099 = dir.file("noise_44099_mono.wav");
    const std::string mp3 = dir.file("noise_44100_stereo.mp3"), flac = dir.file("noise_44100_stereo.flac");
    const std::string ogg = dir.file("noise_44100_stereo.ogg");
    std::printf(
        "\nFront end of %d-minute files (white noise): `kestrivo f --preproc --no-vad` vs "
        "`ffmpeg -i f -ac 1 -ar 16000 -f f32le /dev/null` vs `sox f -r 16000 -c 1 -t f32 /dev/null`, "
        "%d rounds\n",
        minutes, rounds);
    std::fflush(stdout);
    if (!write_noise_wav(wav441, 44100, 2, seconds * 44100, 1) ||
        !write_noise_wav(wav48, 48000, 2, seconds * 48000, 2) ||
        !write_noise_wav(wav44099, 44099, 1, seconds * 44099, 3) ||
        !shell("ffmpeg -nostdin -v error -y -i '" + wav441 + "' -c:a libmp3lame -b:a 128k '" + mp3 + "'") ||
        !shell("flac --silent -f -o '" + flac + "' '" + wav441 + "'") ||
        !shell("ffmpeg -nostdin -v error -y -i '" + wav441 + "' -c:a libvorbis -q:a 4 '" + ogg + "'")) {
        std::fprintf(stderr, "cannot make the front-end files in %s\n", dir.path().c_str());
        return false;
    }
    // The MP3 decoder's delay and padding change the frame count a little; the ideal counts what
    // the WAV holds.
    const std::vector<BenchFile> files = {
        {"44.1 kHz stereo WAV", wav441, 44100, seconds * 44100},
        {"48 kHz stereo WAV", wav48, 48000, seconds * 48000},
        {"44099 Hz mono WAV", wav44099, 44099, seconds * 44099},
        {"44.1 kHz stereo MP3 128k", mp3, 44100, seconds * 44100},
        {"44.1 kHz stereo FLAC", flac, 44100, seconds * 44100},
        {"44.1 kHz stereo OGG Vorbis q4", ogg, 44100, seconds * 44100},
    };
    std::printf(
        "Wall time; then CPU time (user + system, all threads) and the system part of ours, most of it the\n"
        "kernel clearing fresh pages for the 16 kHz signal. The ideal memory is the mono source and the\n"
        "16 kHz signal as floats; ours streams the source, so only the 16 kHz signal is held whole.\n"
        "| file | ours (s) | ffmpeg (s) | sox (s) | ours/ffmpeg | ours/sox | CPU ours/ffmpeg | ours CPU (sys) s | "
        "peak MiB ours | ffmpeg | sox | ideal MiB |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool ok = true;
    for (const BenchFile& f : files) {
        Series ours, ffmpeg, sox;
        for (int r = 0; r < rounds; ++r) {
            ours.add(run_child({KESTRIVO_EXE, f.path, "--preproc", "--no-vad"}));
            ffmpeg.add(run_child({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", f.path, "-ac", "1", "-ar", "16000",
                                  "-f", "f32le", "/dev/null"}));
            sox.add(run_child({"sox", f.path, "-r", "16000", "-c", "1", "-t", "f32", "/dev/null"}));
        }
        const double out_frames = std::round(static_cast<double>(f.frames) * 16000.0 / f.rate);
        const double ideal = (static_cast<double>(f.frames) + out_frames) * sizeof(float);
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f (%.2f) | %.0f | %.0f | %.0f | %.0f |\n",
                    f.label.c_str(), median(ours.seconds), median(ffmpeg.seconds), median(sox.seconds),
                    median(ratios(ours.seconds, ffmpeg.seconds)), median(ratios(ours.seconds, sox.seconds)),
                    median(ratios(ours.cpu, ffmpeg.cpu)), median(ours.cpu), median(ours.sys), ours.peak_kib / 1024.0,
                    ffmpeg.peak_kib / 1024.0, sox.peak_kib / 1024.0, ideal / mib);
        std::fflush(stdout);
        if (!ours.ok || !ffmpeg.ok || !sox.ok) {
            std::fprintf(stderr, "a run on %s failed (ours %d, ffmpeg %d, sox %d)\n", f.path.c_str(), ours.ok,
                         ffmpeg.ok, sox.ok);
            ok = false;
        }
        if (static_cast<double>(ours.peak_kib) * 1024.0 > 1.25 * ideal + 40.0 * mib) {
            std::printf("  peak memory ABOVE TARGET (1.25 x ideal + 40 MiB) for %s\n", f.label.c_str());
        }
    }
    std::printf("Goal: ours/ffmpeg <= 1.0 on every file; peak memory <= 1.25 x ideal + 40 MiB.\n");
    return ok;
}

// A long file costs what its length says: the front end of a 40-minute MP3 against a 10-minute one cut from
// the same noise, CPU time (user + system, all threads), medians of the rounds and of their ratios.
bool length_table(const TempDir& dir, int rounds) {
    const std::string wav = dir.file("noise_44100_stereo_40min.wav");
    const std::string short_mp3 = dir.file("noise_10min.mp3"), long_mp3 = dir.file("noise_40min.mp3");
    std::printf("\nFront end of a 10- and a 40-minute 44.1 kHz stereo MP3 (128k, white noise): `kestrivo f --preproc "
                "--no-vad`, %d rounds\n", rounds);
    std::fflush(stdout);
    if (!write_noise_wav(wav, 44100, 2, 40LL * 60 * 44100, 4) ||
        !shell("ffmpeg -nostdin -v error -y -i '" + wav + "' -t 600 -c:a libmp3lame -b:a 128k '" + short_mp3 + "'") ||
        !shell("ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a libmp3lame -b:a 128k '" + long_mp3 + "'")) {
        std::fprintf(stderr, "cannot make the length files in %s\n", dir.path().c_str());
        return false;
    }
    Series short_run, long_run;
    for (int r = 0; r < rounds; ++r) {
        short_run.add(run_child({KESTRIVO_EXE, short_mp3, "--preproc", "--no-vad"}));
        long_run.add(run_child({KESTRIVO_EXE, long_mp3, "--preproc", "--no-vad"}));
    }
    const double cpu_ratio = median(ratios(long_run.cpu, short_run.cpu));
    std::printf("| file | CPU s (sys) | wall s | peak MiB |\n|---|---|---|---|\n");
    std::printf("| 10 minutes | %.2f (%.2f) | %.2f | %.0f |\n", median(short_run.cpu), median(short_run.sys),
                median(short_run.seconds), short_run.peak_kib / 1024.0);
    std::printf("| 40 minutes | %.2f (%.2f) | %.2f | %.0f |\n", median(long_run.cpu), median(long_run.sys),
                median(long_run.seconds), long_run.peak_kib / 1024.0);
    std::printf("40 minutes against 10: x%.2f the CPU time, x%.2f the system time (goal: CPU <= 4.3)\n", cpu_ratio,
                median(ratios(long_run.sys, short_run.sys)));
    return short_run.ok && long_run.ok;
}

}  // namespace

int main() {
    bench_support::print_bench_cores();
    bool ok = accuracy_table();
    speed_table();
    TempDir dir;
    ok = front_end_table(dir, env_int("KESTRIVO_BENCH_MINUTES", 20), env_int("KESTRIVO_BENCH_ROUNDS", 5)) && ok;
    ok = length_table(dir, env_int("KESTRIVO_BENCH_ROUNDS", 5)) && ok;
    return ok ? 0 : 1;
}
