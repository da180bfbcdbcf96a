#pragma once
#include <cstdint>
#include <string>

#include "runtime/ort_handles.h"

inline constexpr const char* DEFAULT_DETECTOR_FILE = "detector.onnx";

// The detector session and how it must be fed: one per run, owned by the run driver.
struct DetectorModel {
    OrtSessionOptionsHandle session_options;
    OrtSessionHandle session;  // declared after the options, so it is released first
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

// Opens the detector at `model_path`, wires it from its sidecar and announces it on standard error.
// `sidecar_option` is the --sidecar value (empty: look beside the model, then the default fallback).
// `intra_op_threads` above 0 sets the session's intra-op thread count; 0 keeps the runtime's default.
// On failure prints the two "[model]" refusal lines and returns false with the error text.
bool open_detector(const std::string& model_path, const std::string& sidecar_option, bool cpu_only,
                   int gpu_index, DetectorModel& model, std::string& error_text, int intra_op_threads = 0);

// P(fake) of one window of `count` samples; the buffer is wrapped, not copied.
bool score_window(const DetectorModel& model, const float* samples, size_t count, float& p_fake,
                  std::string& error_text);

// Releases the session, then its options. Call before release_ort_env.
void release_detector(DetectorModel& model);
