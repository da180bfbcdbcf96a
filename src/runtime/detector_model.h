#pragma once
#include <cstdint>
#include <string>

#include "runtime/ort_session.h"

namespace kestrivo {

inline constexpr const char* default_detector_file = "detector.onnx";

// How the detector must be fed and read: from the model's own input and output, then its sidecar.
struct DetectorWiring {
    std::string input_name;
    std::string output_name;
    int64_t window_samples = 64000;  // static models: the input's fixed length
    int32_t num_labels = 2;
    int32_t label_index_real = 0;
    int32_t label_index_fake = 1;
    bool do_normalize = true;
    bool is_dynamic = false;  // the input's time axis is free
    float norm_eps = 1e-7f;
    double window_seconds = 20.0;      // dynamic models: segment length
    double min_segment_seconds = 0.5;  // dynamic models: shortest tail still scored
    int64_t min_input_samples = 400;   // dynamic models: the model's input floor
};

// Where the detector comes from and how it runs.
struct DetectorSettings {
    std::string model_path;
    std::string sidecar_option;  // --sidecar; empty: look beside the model, then the default fallback
    bool cpu_only = false;
    int gpu_index = 0;
    int intra_op_threads = 0;  // above 0 sets the session's intra-op thread count; 0 keeps the default
};

// The detector session: one per run, owned by the run driver.
class DetectorModel {
public:
    // Opens the model in an open environment and wires it from its sidecar.
    bool open(const OrtEnvironment& environment, const DetectorSettings& settings, std::string& error_text);

    // P(fake) of one window of `count` samples; the buffer is wrapped, not copied.
    bool score_window(const float* samples, size_t count, float& p_fake, std::string& error_text) const;

    const DetectorWiring& wiring() const { return wiring_; }
    // What was opened and how it is wired, for the start-up line: the model path, the provider, the
    // window or segment figures and the sidecar read.
    const std::string& description() const { return description_; }
    // The open session, for callers that run it themselves (benchmarks timing the runtime alone).
    OrtSession* session() const { return session_.get(); }

private:
    ModelSession session_;
    DetectorWiring wiring_;
    std::string description_;
};

}  // namespace kestrivo
