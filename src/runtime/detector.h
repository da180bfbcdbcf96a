#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/ort_environment.h"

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
    bool batch_axis_free = false;  // the input's first axis is free: windows can go through in batches
    float norm_eps = 1e-7f;
    double window_seconds = 20.0;      // dynamic models: segment length
    double min_segment_seconds = 0.5;  // dynamic models: shortest tail still scored
    int64_t min_input_samples = 400;   // dynamic models: the model's input floor
    // Calibration of the fake label's log-odds: P(fake) = sigmoid(scale * log-odds + bias). Without it
    // P(fake) is the softmax as the model gives it.
    bool calibrated = false;
    double calibration_scale = 1.0;
    double calibration_bias = 0.0;
    // The model's own default threshold, when its sidecar names one.
    bool has_threshold = false;
    float threshold = 0.5f;
    // Sources at or below this rate (Hz) are where the model was shown to be unreliable; 0 names none.
    double unreliable_source_rate_hz = 0.0;
    // A file's P(fake) from its windows' scores: the highest, or their mean, which more windows of the
    // same speech (a longer recording, another alignment) do not raise.
    enum class FileScore { max, mean, unknown };
    FileScore file_score = FileScore::max;
};

// Where the detector comes from and how it runs.
struct DetectorSettings {
    std::string model_path;
    std::string sidecar_option;  // --sidecar; empty: look beside the model, then the default fallback
    bool cpu_only = false;
    int gpu_index = 0;
    int intra_op_threads = 0;  // the session's intra-op thread count; 0: the cores this process may use
};

// A model that turns one window of 16 kHz samples into P(fake). Scoring is const and safe to call from
// several threads at once.
class Detector {
public:
    virtual ~Detector() = default;

    // P(fake) of `count` windows of `length` samples each, laid end to end in `samples`, into
    // p_fake[0 .. count). The buffer is read, not kept. A model with a free batch axis takes them in one
    // run; any other takes one window per run.
    virtual bool score_windows(const float* samples, size_t count, size_t length, float* p_fake,
                               std::string& error_text) const = 0;

    // P(fake) of one window of `length` samples.
    bool score_window(const float* samples, size_t length, float& p_fake, std::string& error_text) const {
        return score_windows(samples, 1, length, &p_fake, error_text);
    }

    virtual const DetectorWiring& wiring() const = 0;

    // What was opened and how it is wired, for the start-up line.
    virtual const std::string& description() const = 0;
};

// The one way a detector is made: opens the model named by `settings` in an open environment and wires
// it from its sidecar. Null with the reason when it cannot be used.
std::unique_ptr<Detector> open_detector(const OrtEnvironment& environment, const DetectorSettings& settings,
                                        std::string& error_text);

}  // namespace kestrivo
