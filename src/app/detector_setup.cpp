#include "app/detector_setup.h"

#include <cstdio>
#include <string>

#include "app/model_set_file.h"
#include "platform/paths.h"
#include "report/model_identity.h"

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

DetectorSettings detector_settings(const RunOptions& options, const std::string& model, const std::string& sidecar) {
    return DetectorSettings{model, sidecar, options.cpu_only, options.gpu_index, options.intra_op_threads};
}

}  // namespace

std::unique_ptr<Detector> set_up_detector(const OrtEnvironment& environment, const DetectorSettings& settings,
                                          std::string& error_text) {
    std::unique_ptr<Detector> detector = open_detector(environment, settings, error_text);
    if (detector)
        std::fprintf(stderr, "[model] %s\n", detector->description().c_str());
    else
        print_refusal(error_text);
    return detector;
}

bool set_up_detectors(const RunOptions& options, Engine& engine, RunFacts& facts,
                      std::optional<float>& model_threshold) {
    std::string notice, error;
    const bool environment_open = engine.open_environment(notice, error);
    if (!notice.empty()) std::fputs(notice.c_str(), stderr);
    if (!environment_open) {
        print_refusal(error);
        return false;
    }
    facts.detector = true;

    if (options.model_set_path.empty()) {
        const std::string model_path = options.model_path.empty()
                                           ? join_path(executable_directory(), default_detector_file)
                                           : options.model_path;
        std::unique_ptr<Detector> detector =
            set_up_detector(engine.environment(), detector_settings(options, model_path, options.sidecar_path), error);
        if (!detector) return false;
        if (detector->wiring().has_threshold) model_threshold = detector->wiring().threshold;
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
    std::fprintf(stderr, "[model] set %s: %zu model(s), weights %s, fused by the weighted mean of their calibrated log-odds\n",
                 options.model_set_path.c_str(), set.models.size(), weights.c_str());
    for (const ModelSetEntry& member : set.models) {
        std::unique_ptr<Detector> detector = set_up_detector(
            engine.environment(), detector_settings(options, member.model_path, member.sidecar_path), error);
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
