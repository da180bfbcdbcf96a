#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/file_status.h"
#include "pipeline/timeline.h"

namespace kestrivo {

// One model's verdict figures for a file: its P(fake) (the largest over its windows) and every window.
struct ModelScore {
    double p_fake = 0.0;
    std::vector<WindowScore> windows;
};

// One file's outcome: the source of its console line, CSV row and summary counts.
struct FileResult {
    Status status = Status::error;
    std::string reason;
    double p_fake = 0.0;  // meaningful when is_scored(status)
    uint32_t src_sr = 0;
    uint16_t src_channels = 0;
    double src_seconds = 0.0;
    double out_seconds = 0.0;
    uint64_t windows = 0;
    uint64_t window_samples = 0;  // static engine: the window and hop the file was framed with
    uint64_t hop_samples = 0;
    bool loop_padded = false;
    bool native_length = false;
    std::vector<WindowScore> window_scores;    // every scored window or segment, in order (a set's first model's)
    std::vector<ModelScore> model_scores;      // a set of models: each one's score, in the set's order
    std::string notice;                        // a scored file in conditions its model is unreliable on
    std::vector<SpeechRegion> speech_regions;  // when the speech gate ran
    bool vad_ran = false;
    uint64_t vad_chunks = 0;
    uint64_t vad_speech_chunks = 0;
    double speech_s = 0.0;
    double speech_ratio = 0.0;
    std::array<float, 6> vad_p_head{};
    uint64_t vad_p_head_count = 0;
    bool normalized = true;  // windows are normalised before scoring; the w0 figures mean nothing otherwise
    double norm_w0_mean = 0.0;
    double norm_w0_std = 0.0;
    bool dumped = false;
    std::string dump_path;  // set when --dump tried to write one
    double decode_seconds = 0.0;     // wall time of decoding and resampling to 16 kHz
    double inference_seconds = 0.0;  // wall time in the speech gate and the detectors
};

}  // namespace kestrivo
