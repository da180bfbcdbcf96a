// A whole detection batch with the bundled detector and the speech gate, against the sum of the
// detector's Run calls inside it: how much of the time the model's own work takes, and the cost per
// hour of audio.
//   build/detector_batch [model.onnx] [rounds]
// The batch is the recorded human speech of Debian's pocketsphinx-testdata package (5 readings and 5 card
// names, 16 kHz) and one file of the readings joined end to end, three times over (75 s).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/run_program.h"
#include "pipeline/process_file.h"
#include "runtime/onnx_detector.h"
#include "runtime/ort_runtime.h"
#include "runtime/speech_gate_model.h"
#include "setup/detector_setup.h"
#include "setup/run_options.h"
#include "setup/speech_gate_setup.h"
#include "support/cores.h"

using namespace kestrivo;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every Run of the process goes through this wrapper, which adds its time to the detector's or the
// gate's total by session.
decltype(OrtFunctions::Run) real_run = nullptr;
const OrtSession* detector_session = nullptr;
double detector_run_seconds = 0;
size_t detector_runs = 0;

OrtStatus* timed_run(OrtSession* session, const OrtRunOptions* options, const char* const* input_names,
                     const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                     size_t output_count, OrtValue** outputs) {
    const auto start = Clock::now();
    OrtStatus* status =
        real_run(session, options, input_names, inputs, input_count, output_names, output_count, outputs);
    if (session == detector_session) {
        detector_run_seconds += seconds_since(start);
        ++detector_runs;
    }
    return status;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_bench_cores();
    const std::string model_path = argc > 1 ? argv[1] : std::string(KESTRIVO_BUILD_DIR) + "/detector.onnx";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    const std::string data = "/usr/share/pocketsphinx/test/data/";
    std::vector<std::string> files;
    for (const char* n : {"001", "002", "003", "004", "005"}) files.push_back(data + "cards/" + n + ".wav");
    std::string readings;
    for (const char* n : {"0870", "0880", "0890", "0920", "0930"}) {
        files.push_back(data + "librivox/sense_and_sensibility_01_austen_64kb-" + n + ".wav");
        readings += " '" + files.back() + "'";
    }
    readings += readings + readings;
    test_support::TempDir dir;
    files.push_back(dir.file("joined.wav"));
    if (std::system(("sox" + readings + " '" + files.back() + "'").c_str()) != 0) {
        std::fprintf(stderr, "sox could not join the readings (is pocketsphinx-testdata installed?)\n");
        return 1;
    }

    RunOptions options;
    options.cpu_only = true;
    options.model_path = model_path;
    Engine engine;
    RunFacts facts;
    std::optional<float> model_threshold;
    if (!set_up_detectors(options, engine, facts, model_threshold)) return 1;
    if (set_up_speech_gate(options, engine) != GateSetup::on) return 1;
    engine.set_settings(options);
    const auto* detector = dynamic_cast<const OnnxDetector*>(&engine.detectors().primary());
    if (!detector) return 1;
    detector_session = detector->session();
    real_run = g_ort.fn.Run;
    g_ort.fn.Run = timed_run;

    std::vector<double> whole_times, run_times, ratios;
    double audio_seconds = 0;
    size_t windows = 0;
    for (int round = 0; round < rounds; ++round) {
        detector_run_seconds = 0;
        detector_runs = 0;
        audio_seconds = 0;
        const auto start = Clock::now();
        for (const std::string& file : files) {
            const FileResult r = engine.analyse(file);
            if (!is_processed(r.status)) {
                std::fprintf(stderr, "%s: %s (%s)\n", file.c_str(), status_word(r.status), r.reason.c_str());
                return 1;
            }
            audio_seconds += r.out_seconds;
        }
        const double whole = seconds_since(start);
        whole_times.push_back(whole);
        run_times.push_back(detector_run_seconds);
        ratios.push_back(whole / detector_run_seconds);
        windows = detector_runs;
    }

    const double whole = median(whole_times);
    std::printf("model %s: %zu files, %.1f s of audio, %zu detector windows, %d rounds (medians)\n", model_path.c_str(),
                files.size(), audio_seconds, windows, rounds);
    std::printf("  whole batch %.3f s, detector Run calls %.3f s, ratio %.3f (goal <= 1.05)\n", whole,
                median(run_times), median(ratios));
    std::printf("  cost per audio hour: %.0f s of wall time (%.1f ms per window)\n", whole * 3600.0 / audio_seconds,
                1000.0 * whole / static_cast<double>(windows));

    g_ort.fn.Run = real_run;
    return 0;
}
