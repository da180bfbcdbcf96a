// Decode speed per compressed format: a 10-minute 44.1 kHz stereo file of each kind, made with ffmpeg
// in a temporary directory, decoded to mono floats by our decoder and by `ffmpeg -f f32le -ac 1`
// writing to /dev/null. Prints the best of three runs of each and their ratio (target: ours <= ffmpeg).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/decoded_audio.h"
#include "../tests/support/decode_file.h"
#include "pipeline/file_status.h"
#include "support/cores.h"

using namespace kestrivo;

namespace {

constexpr int runs = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Best wall time of our decode, or a negative value when it fails.
double time_ours(const std::string& path, size_t& frames) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = test_support::decode_file(path, 0, audio, refusal, reason);
        const double t = seconds_since(start);
        if (!ok) {
            std::fprintf(stderr, "[bench] %s: %s %s\n", path.c_str(), status_word(status_of(refusal)), reason.c_str());
            return -1;
        }
        frames = audio.samples.size();
        if (t < best) best = t;
    }
    return best;
}

double time_ffmpeg(const std::string& path) {
    double best = 1e300;
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f f32le -ac 1 - > /dev/null";
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!shell(command)) return -1;
        const double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main() {
    bench_support::print_bench_cores();
    char pattern[] = "/tmp/kestrivo_decode_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::string source = "-f lavfi -i anoisesrc=d=600:c=pink:r=44100:a=0.2:seed=7 -ac 2";
    const struct {
        const char* label;
        const char* file;
        const char* encoder;
    } formats[] = {
        {"MP3 128k", "ten_minutes.mp3", "-c:a libmp3lame -b:a 128k"},
        {"FLAC 16-bit", "ten_minutes.flac", "-c:a flac -sample_fmt s16"},
        {"OGG Vorbis q4", "ten_minutes.ogg", "-c:a libvorbis -q:a 4"},
        {"MP3 in WAV 128k", "ten_minutes_mp3.wav", "-c:a libmp3lame -b:a 128k -f wav"},
    };
    std::printf("decode of 600 s, 44.1 kHz stereo, to mono floats (best of %d)\n", runs);
    std::printf("%-16s %10s %10s %14s\n", "format", "ours s", "ffmpeg s", "ours/ffmpeg");
    int status = 0;
    for (const auto& f : formats) {
        const std::string path = dir + "/" + f.file;
        if (!shell("ffmpeg -nostdin -v error -y " + source + " " + f.encoder + " '" + path + "'")) {
            std::fprintf(stderr, "[bench] cannot make %s\n", path.c_str());
            status = 1;
            continue;
        }
        size_t frames = 0;
        const double ours = time_ours(path, frames);
        const double theirs = time_ffmpeg(path);
        if (ours < 0 || theirs < 0) {
            status = 1;
            continue;
        }
        std::printf("%-16s %10.3f %10.3f %14.2f   (%zu frames)\n", f.label, ours, theirs, ours / theirs, frames);
        std::fflush(stdout);
    }
    shell("rm -rf '" + dir + "'");
    return status;
}
