#include "setup/detector_setup.h"

#include <cstdio>
#include <string>

#include "platform/gpu_runtime.h"
#include "platform/paths.h"
#include "platform/usable_cores.h"
#include "report/model_identity.h"
#include "setup/model_set_file.h"
#include "setup/runtime_log.h"

namespace kestrivo {

namespace {

void print_refusal(const std::string& error_text) {
    std::fprintf(stderr, "[model] %s\n", error_text.c_str());
    std::fprintf(stderr,
                 "[model] Cannot classify without a model. Fix the model/runtime, pass --model "
                 "<file.onnx>, or use --preproc for front-end only.\n");
}

// A model that just loaded and then cannot be read again is no reason to stop; reports say null.
std::string sha256_or_empty(const std::string& path) {
    std::string hex, error;
    return file_sha256(path, hex, error) ? hex : std::string();
}

// --threads above the cores this process may run on only makes threads wait for each other (1000 of them
// starved the machine for minutes; a huge count failed inside the runtime): capped, with a notice.
int capped_threads(int asked) {
    const int cores = usable_cores();
    if (asked <= cores) return asked;
    std::fprintf(stderr, "[model] --threads %d capped at %d: the cores this process may run on\n", asked, cores);
    return cores;
}

// The processor of the run's detectors. Without --cpu and --gpu the GPU provider is tried on the first
// model; when it does not start, that model and every later one run on the CPU, after one notice.
struct ProcessorChoice {
    bool cpu_only = false;
    bool automatic = false;
};

DetectorSettings detector_settings(const RunOptions& options, const ProcessorChoice& processor, int threads,
                                   const std::string& model, const std::string& sidecar) {
    return DetectorSettings{model, sidecar, processor.cpu_only, options.gpu_index, threads};
}

std::unique_ptr<Detector> open_on_processor(const OrtEnvironment& environment, DetectorSettings settings,
                                            ProcessorChoice& processor, std::string& error_text) {
    if (!processor.automatic) return open_detector(environment, settings, error_text);
    processor.automatic = false;
    std::string gpu_error;
    {
        const QuietRuntimeLog quiet;
        if (std::unique_ptr<Detector> detector = open_detector(environment, settings, gpu_error)) return detector;
    }
    processor.cpu_only = settings.cpu_only = true;
    std::unique_ptr<Detector> detector = open_detector(environment, settings, error_text);
    if (detector)
        std::fprintf(stderr, "[model] %s did not start, so the detector runs on the CPU (%s)\n",
                     gpu_runtime().provider_name, gpu_error.c_str());
    return detector;
}

// Opens one detector with its "[model]" line (none under --quiet), or the two refusal lines.
std::unique_ptr<Detector> announce(std::unique_ptr<Detector> detector, const std::string& error_text,
                                   bool quiet = false) {
    if (!detector)
        print_refusal(error_text);
    else if (!quiet)
        std::fprintf(stderr, "[model] %s\n", detector->description().c_str());
    return detector;
}

}  // namespace

std::unique_ptr<Detector> set_up_detector(const OrtEnvironment& environment, const DetectorSettings& settings,
                                          std::string& error_text) {
    return announce(open_detector(environment, settings, error_text), error_text);
}

bool set_up_detectors(const RunOptions& options, Engine& engine, RunFacts& facts,
                      std::optional<float>& model_threshold) {
    std::string notice, error;
    const bool environment_open = engine.open_environment(notice, error, runtime_log_sink());
    if (!notice.empty()) std::fputs(notice.c_str(), stderr);
    if (!environment_open) {
        print_refusal(error);
        return false;
    }
    facts.detector = true;
    // A runtime without the GPU provider runs on the CPU without trying it, and so without a notice that
    // would read like an error on every run; one whose provider fails to start keeps the notice.
    const bool choose = !options.cpu_only && !options.gpu_given;
    const bool try_gpu = choose && gpu_provider_present();
    ProcessorChoice processor{options.cpu_only || (choose && !try_gpu), try_gpu};
    const int threads = capped_threads(options.intra_op_threads);

    if (options.model_set_path.empty()) {
        const std::string model_path =
            options.model_path.empty() ? join_path(executable_directory(), default_detector_file) : options.model_path;
        std::unique_ptr<Detector> detector =
            announce(open_on_processor(engine.environment(),
                                       detector_settings(options, processor, threads, model_path, options.sidecar_path),
                                       processor, error),
                     error, options.quiet);
        if (!detector) return false;
        if (detector->wiring().has_threshold) model_threshold = detector->wiring().threshold;
        facts.mean_file_score = detector->wiring().file_score == DetectorWiring::FileScore::mean;
        engine.add_detector(std::move(detector), 1.0);
        facts.model_path = model_path;
        facts.model_file = file_name_of(model_path);
        facts.model_sha256 = sha256_or_empty(model_path);
        return true;
    }

    ModelSetFile set;
    if (!read_model_set(options.model_set_path, set, error)) {
        print_refusal(error);
        return false;
    }
    std::string weights;
    for (const ModelSetEntry& member : set.models) {
        char weight[32];
        std::snprintf(weight, sizeof weight, "%s%g", weights.empty() ? "" : ", ", member.weight);
        weights += weight;
    }
    if (!options.quiet)
        std::fprintf(stderr,
                     "[model] set %s: %zu model(s), weights %s, fused by the weighted mean of their calibrated "
                     "log-odds\n",
                     options.model_set_path.c_str(), set.models.size(), weights.c_str());
    for (const ModelSetEntry& member : set.models) {
        std::unique_ptr<Detector> detector =
            announce(open_on_processor(engine.environment(),
                                       detector_settings(options, processor, threads, member.model_path, member.sidecar_path),
                                       processor, error),
                     error, options.quiet);
        if (!detector) return false;
        engine.add_detector(std::move(detector), member.weight);
        facts.members.push_back({file_name_of(member.model_path), sha256_or_empty(member.model_path), member.weight});
    }
    if (set.has_threshold) model_threshold = set.threshold;
    facts.model_path = options.model_set_path;
    facts.model_file = file_name_of(options.model_set_path);
    facts.model_sha256 = sha256_or_empty(options.model_set_path);
    return true;
}

}  // namespace kestrivo
