#pragma once
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "pipeline/windowing.h"
#include "runtime/detector.h"

namespace kestrivo {

// How one model's windows lie over a signal: overlapping windows of its fixed length (hop half a window)
// for a static model, non-overlapping native-length segments for a dynamic one.
struct Framing {
    bool native_length = false;
    FramePlan plan;                 // static
    std::vector<Segment> segments;  // native length
    size_t count() const { return native_length ? segments.size() : plan.starts.size(); }
};

// The framing `wiring` asks for over `samples` samples (at least one). The default wiring is the static
// framing the front end reports without a detector.
Framing plan_framing(uint64_t samples, const DetectorWiring& wiring);

// Window k of the framing as a new array.
std::vector<float> framed_window(const std::vector<float>& signal, const Framing& framing, size_t k);

// The samples of one native-length segment, as a new array.
std::vector<float> extract_segment(const std::vector<float>& signal, const Segment& segment);

// Scores every window of the static plan, each from its own (normalised) copy, into `window_p_fake` (one
// score per window, in order) and returns the largest P(fake). A model with a free batch axis takes up to
// `batch` windows per run. Stops at the first failing run with the detector's error text.
bool score_all_windows(const std::vector<float>& signal, const FramePlan& plan, const Detector& detector,
                       double& p_fake, std::vector<float>& window_p_fake, std::string& error_text, size_t batch = 1);

// The same over native-length segments.
bool score_all_windows(const std::vector<float>& signal, const std::vector<Segment>& segments,
                       const Detector& detector, double& p_fake, std::vector<float>& window_p_fake,
                       std::string& error_text);

// The mean of the windows' P(fake), NaN windows left out (0 when none is left), to float precision.
double mean_p_fake(const std::vector<float>& window_p_fake);

// One model over the whole signal: its file P(fake) (the largest window's, or the windows' mean when its
// sidecar says "file_score": "mean") and each window's span, score and speech share
// (against `speech`, the gate's regions, empty when it did not run). A tiled window stands for the whole,
// shorter, signal.
bool score_framing(const std::vector<float>& signal, const Framing& framing, const Detector& detector,
                   const std::vector<SpeechRegion>& speech, size_t batch, ModelScore& score, std::string& error_text);

}  // namespace kestrivo
