// Front-end timings and memory: the shipped resampler against the filter evaluated term by term and
// against sox on the same file, and the peak resident memory of a front-end-only run.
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
#include <random>
#include <string>
#include <vector>

#include "../tests/support/resampler_reference.h"
#include "../tests/support/run_program.h"
#include "audio/decoded_audio.h"
#include "audio/wav_decoder.h"
#include "pipeline/resampler.h"

namespace {

using test_support::TempDir;

constexpr double mib = 1024.0 * 1024.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes `frames` frames of 16-bit white noise, generated a second at a time so that the writer's own
// memory stays small.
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

struct ChildRun {
    int exit_code = -1;
    double seconds = 0.0;
    long peak_kib = 0;  // ru_maxrss of the child
};

// Runs a program with its output discarded and returns its exit code, wall time and peak memory.
ChildRun run_child(const std::vector<std::string>& args) {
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
    run.seconds = seconds_since(start);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    return run;
}

bool bench_resampler(const TempDir& dir, uint32_t rate) {
    const std::string in_wav = dir.file("noise_" + std::to_string(rate) + ".wav");
    const std::string out_wav = dir.file("sox_" + std::to_string(rate) + ".wav");
    if (!write_noise_wav(in_wav, static_cast<int>(rate), 1, 60LL * rate, rate)) {
        std::fprintf(stderr, "cannot write %s\n", in_wav.c_str());
        return false;
    }
    DecodedAudio audio;
    std::string status, reason;
    if (!decode_wav(in_wav, 0.0, audio, status, reason)) {
        std::fprintf(stderr, "cannot decode %s: %s %s\n", in_wav.c_str(), status.c_str(), reason.c_str());
        return false;
    }

    std::vector<float> shipped, direct;
    auto start = std::chrono::steady_clock::now();
    const bool shipped_ok = resample_to_16k(audio.samples, rate, shipped);
    const double shipped_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const bool direct_ok = reference::resample_to_16k(audio.samples, rate, direct);
    const double direct_s = seconds_since(start);
    if (!shipped_ok || !direct_ok || shipped.size() != direct.size()) {
        std::fprintf(stderr, "resampling %u Hz failed\n", rate);
        return false;
    }
    double worst = 0.0;
    for (size_t i = 0; i < shipped.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(shipped[i]) - static_cast<double>(direct[i])));
    }
    const ChildRun sox = run_child({"sox", in_wav, "-r", "16000", out_wav});

    std::printf("%6u Hz | shipped %8.3f s | direct %8.3f s | ratio %7.1fx (target >= 50x) | max |diff| %.2e (limit 1e-6) | ",
                rate, shipped_s, direct_s, direct_s / shipped_s, worst);
    if (sox.exit_code == 0) {
        std::printf("sox %.3f s\n", sox.seconds);
    } else {
        std::printf("sox failed (exit %d)\n", sox.exit_code);
    }
    return true;
}

bool bench_memory(const TempDir& dir) {
    constexpr int rate = 48000;
    constexpr int64_t frames = 600LL * rate;
    const std::string wav = dir.file("ten_minutes_48k_stereo.wav");
    if (!write_noise_wav(wav, rate, 2, frames, 11)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return false;
    }
    const ChildRun run = run_child({KESTRIVO_EXE, wav, "--preproc", "--no-vad"});
    if (run.exit_code != 0) {
        std::fprintf(stderr, "kestrivo exited with %d on %s\n", run.exit_code, wav.c_str());
        return false;
    }
    const double source_bytes = static_cast<double>(frames) * sizeof(float);
    const double resampled_bytes = static_cast<double>(std::llround(frames * (16000.0 / rate))) * sizeof(float);
    const double target = 1.25 * (source_bytes + resampled_bytes) + 40.0 * mib;
    const double peak = static_cast<double>(run.peak_kib) * 1024.0;
    std::printf("peak RSS, --preproc --no-vad on 10 min 48 kHz stereo 16-bit WAV: %.1f MiB in %.2f s"
                " | target <= %.1f MiB = 1.25 x (%.1f MiB mono source + %.1f MiB at 16 kHz) + 40 MiB | %s\n",
                peak / mib, run.seconds, target / mib, source_bytes / mib, resampled_bytes / mib,
                peak <= target ? "within target" : "ABOVE TARGET");
    return true;
}

}  // namespace

int main() {
    TempDir dir;
    std::printf("Resampler on 60 s of white noise (16-bit WAV), shipped vs direct formula vs `sox in.wav -r 16000 out.wav`\n");
    bool ok = bench_resampler(dir, 44100);
    ok = bench_resampler(dir, 48000) && ok;
    std::printf("\nMemory of a front-end-only run\n");
    ok = bench_memory(dir) && ok;
    return ok ? 0 : 1;
}
