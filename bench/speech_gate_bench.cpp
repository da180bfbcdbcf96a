// The speech gate's cost per hour of 16 kHz audio on one thread, beside the same chunk loop run through
// onnxruntime-node (tools/vad_reference.mjs --time) on the same model and the same signal.
//   speech_gate_bench [seconds of audio, default 120]
// The Node.js side needs onnxruntime-node in $KESTRIVO_NODE_REF (default ~/.cache/kestrivo/node-ref):
//   npm install --prefix ~/.cache/kestrivo/node-ref --ignore-scripts onnxruntime-node@1.30.0
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/decode_file.h"
#include "../tests/support/run_program.h"
#include "../tests/support/wav_writer.h"
#include "audio/decoded_audio.h"
#include "pipeline/speech_gate_run.h"
#include "runtime/speech_gate_model.h"
#include "support/cores.h"

using namespace kestrivo;

namespace {

constexpr double chunks_per_hour = 3600.0 * 16000.0 / 512.0;

// Best of a few runs of the Node.js loop, in seconds; negative when it could not run.
double node_seconds(const std::string& model, const std::string& wav, int runs, size_t& chunks) {
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "vad_reference.mjs").string();
    double best = -1.0;
    for (int i = 0; i < runs; ++i) {
        const ProgramRun run = test_support::run_program({script, model, wav, "--time"}, {}, "/usr/bin/node");
        double seconds = 0.0;
        if (run.exit_code != 0 || std::sscanf(run.out.c_str(), "chunks %zu seconds %lf", &chunks, &seconds) != 2) {
            std::fprintf(stderr, "node side failed (exit %d): %s\n", run.exit_code, run.err.c_str());
            return -1.0;
        }
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_bench_cores();
    const double audio_seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
    const std::string model = std::string(KESTRIVO_BUILD_DIR) + "/silero_vad.onnx";
    const std::string fixture =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "speech_16k.wav")
            .string();

    // The speech fixture repeated to the wanted length, written once and read back by both sides.
    DecodedAudio speech;
    DecodeRefusal refusal{};
    std::string reason, error;
    if (!test_support::decode_file(fixture, 0, speech, refusal, reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", fixture.c_str(), reason.c_str());
        return 1;
    }
    std::vector<float> tiled(static_cast<size_t>(audio_seconds * 16000.0));
    for (size_t i = 0; i < tiled.size(); ++i) tiled[i] = speech.samples[i % speech.samples.size()];
    test_support::TempDir dir;
    const std::string wav = dir.file("signal.wav");
    DecodedAudio signal;
    if (!test_support::write_sound_file(wav, tiled, 16000, 1) || !test_support::decode_file(wav, 0, signal, refusal, reason)) {
        std::fprintf(stderr, "cannot write the signal\n");
        return 1;
    }

    OrtEnvironment environment;
    SpeechGateModel gate;
    std::string notice;
    if (!environment.open(notice, error) || !gate.open(environment, model, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    double ours = -1.0;
    FileResult result;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run_speech_gate(signal.samples, gate, 0.5f, result, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours = ours < 0 ? s : std::min(ours, s);
    }

    const double chunks = static_cast<double>(result.vad_chunks);
    std::printf("signal: %.0f s of 16 kHz speech, %.0f chunks of 512 samples, one thread, best of 3\n", audio_seconds,
                chunks);
    std::printf("kestrivo gate     : %7.2f s per hour of audio  (%6.1f us per chunk)\n",
                ours / chunks * chunks_per_hour, ours / chunks * 1e6);
    size_t node_chunks = 0;
    const double node = node_seconds(model, wav, 3, node_chunks);
    if (node < 0) {
        std::printf("onnxruntime-node  : not run (see the comment at the top of bench/speech_gate_bench.cpp)\n");
        return 0;
    }
    if (node_chunks != result.vad_chunks) std::printf("warning: the two sides counted different chunks\n");
    std::printf("onnxruntime-node  : %7.2f s per hour of audio  (%6.1f us per chunk)\n",
                node / chunks * chunks_per_hour, node / chunks * 1e6);
    std::printf("ratio node / ours : %.2f  (above 1: ours is faster)\n", node / ours);
    return 0;
}
