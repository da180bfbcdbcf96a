// Time per window of the static test model spent outside the runtime's Run (window copy, normalisation,
// tensor set-up, softmax) beside the time inside Run.
//   build/detector_overhead [model.onnx] [windows]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pipeline/windowing.h"
#include "runtime/onnx_detector.h"
#include "runtime/ort_handles.h"
#include "setup/detector_setup.h"
#include "support/cores.h"

using namespace kestrivo;

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::print_bench_cores();
    const std::string model_path =
        argc > 1 ? argv[1] : std::string(KESTRIVO_SOURCE_DIR) + "/tests/fixtures/models/static64000.onnx";
    const int windows = argc > 2 ? std::atoi(argv[2]) : 2000;

    OrtEnvironment environment;
    OnnxDetector detector;
    std::string notice, error;
    DetectorSettings settings;
    settings.model_path = model_path;
    settings.cpu_only = true;
    if (!environment.open(notice, error) || !detector.open(environment, settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const DetectorWiring& wiring = detector.wiring();

    // Thirty seconds of noise, planned the way the pipeline plans it.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> signal(16000 * 30);
    for (float& x : signal) x = noise(rng);
    const uint64_t W = static_cast<uint64_t>(wiring.window_samples);
    const FramePlan plan = plan_windows(signal.size(), W, W / 2);

    // Run alone, on a tensor made once; timed in the same loop as the whole path so that both see the
    // same machine state.
    std::vector<float> fixed = extract_window(signal, plan, 0);
    normalize_window(fixed, wiring.norm_eps);
    OrtMemoryInfoHandle memory;
    OrtValueHandle input;
    const int64_t shape[2] = {1, static_cast<int64_t>(fixed.size())};
    if (ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()) ||
        ort().CreateTensorWithDataAsOrtValue(memory.get(), fixed.data(), fixed.size() * sizeof(float), shape, 2,
                                             ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, input.out()))
        return 1;
    const char* input_names[] = {wiring.input_name.c_str()};
    const char* output_names[] = {wiring.output_name.c_str()};
    const OrtValue* inputs[] = {input.get()};

    double whole = 0, prepare = 0, inside = 0;
    float sink = 0;
    for (int i = 0; i < windows; ++i) {
        // Whole path per window: copy, normalise, score (tensor, Run, output checks, softmax).
        const auto start = Clock::now();
        std::vector<float> window = extract_window(signal, plan, static_cast<size_t>(i) % plan.starts.size());
        normalize_window(window, wiring.norm_eps);
        prepare += micros_since(start);
        float p = 0;
        if (!detector.score_window(window.data(), window.size(), p, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        whole += micros_since(start);
        sink += p;

        OrtValueHandle output;
        const auto run_start = Clock::now();
        if (ort().Run(detector.session(), nullptr, input_names, inputs, 1, output_names, 1, output.out())) return 1;
        inside += micros_since(run_start);
    }

    const double per_whole = whole / windows, per_inside = inside / windows, per_prepare = prepare / windows;
    std::printf("model %s, window %lld samples, %d windows (checksum %.3f)\n", model_path.c_str(),
                static_cast<long long>(W), windows, static_cast<double>(sink));
    std::printf("per window: total %.1f us, inside Run %.1f us, outside Run %.1f us (%.0f%% of total)\n", per_whole,
                per_inside, per_whole - per_inside, 100.0 * (per_whole - per_inside) / per_whole);
    std::printf("  outside Run: window copy + normalisation %.1f us, tensor set-up + output checks + softmax %.1f us\n",
                per_prepare, std::max(0.0, per_whole - per_prepare - per_inside));
    return 0;
}
