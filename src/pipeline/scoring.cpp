#include "pipeline/scoring.h"

#include <algorithm>
#include <cmath>

#include "platform/cancellation.h"
#include "runtime/sidecar.h"

namespace kestrivo {

namespace {

// Normalises the copy when the model asks for it, scores it and raises the maximum (a NaN never does).
bool score_copy(std::vector<float>& window, const Detector& detector, double& max_p, float& p,
                std::string& error_text) {
    if (detector.wiring().do_normalize) normalize_window(window, detector.wiring().norm_eps);
    if (!detector.score_window(window.data(), window.size(), p, error_text)) return false;
    if (p > max_p) max_p = p;
    return true;
}

}  // namespace

Framing plan_framing(uint64_t samples, const DetectorWiring& wiring) {
    Framing framing;
    framing.native_length = wiring.is_dynamic;
    if (wiring.is_dynamic) {
        framing.segments = plan_segments(samples, seconds_to_samples_16k(wiring.window_seconds),
                                         seconds_to_samples_16k(wiring.min_segment_seconds),
                                         static_cast<uint64_t>(wiring.min_input_samples));
    } else {
        const uint64_t window = static_cast<uint64_t>(wiring.window_samples);
        framing.plan = plan_windows(samples, window, window / 2);
    }
    return framing;
}

std::vector<float> framed_window(const std::vector<float>& signal, const Framing& framing, size_t k) {
    return framing.native_length ? extract_segment(signal, framing.segments[k]) : extract_window(signal, framing.plan, k);
}

std::vector<float> extract_segment(const std::vector<float>& signal, const Segment& segment) {
    const auto first = signal.begin() + static_cast<std::ptrdiff_t>(segment.start);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(segment.length));
}

bool score_all_windows(const std::vector<float>& signal, const FramePlan& plan, const Detector& detector,
                       double& p_fake, std::vector<float>& window_p_fake, std::string& error_text, size_t batch) {
    // Up to `batch` windows side by side, each its own (normalised) copy, through one call.
    const size_t per_call = detector.wiring().batch_axis_free ? std::max<size_t>(batch, 1) : 1;
    const size_t total = plan.starts.size();
    std::vector<float> windows(std::min(per_call, total) * plan.length);
    std::vector<float> scores(std::min(per_call, total));
    double max_p = 0.0;
    for (size_t first = 0; first < total; first += per_call) {
        if (work_cancelled()) {
            error_text = cancelled_text;
            return false;
        }
        const size_t count = std::min(per_call, total - first);
        for (size_t i = 0; i < count; ++i) {
            float* window = windows.data() + i * plan.length;
            copy_window(signal, plan, first + i, window);
            if (detector.wiring().do_normalize)
                normalize_window(std::span<float>(window, plan.length), detector.wiring().norm_eps);
        }
        if (!detector.score_windows(windows.data(), count, plan.length, scores.data(), error_text)) return false;
        for (size_t i = 0; i < count; ++i) {
            if (scores[i] > max_p) max_p = scores[i];  // a NaN never raises it
            window_p_fake.push_back(scores[i]);
        }
    }
    p_fake = max_p;
    return true;
}

bool score_all_windows(const std::vector<float>& signal, const std::vector<Segment>& segments,
                       const Detector& detector, double& p_fake, std::vector<float>& window_p_fake,
                       std::string& error_text) {
    double max_p = 0.0;
    for (const Segment& segment : segments) {
        if (work_cancelled()) {
            error_text = cancelled_text;
            return false;
        }
        std::vector<float> window = extract_segment(signal, segment);
        float p = 0.0f;
        if (!score_copy(window, detector, max_p, p, error_text)) return false;
        window_p_fake.push_back(p);
    }
    p_fake = max_p;
    return true;
}

double mean_p_fake(const std::vector<float>& window_p_fake) {
    double sum = 0.0;
    size_t count = 0;
    for (const float p : window_p_fake) {
        if (std::isnan(p)) continue;  // as with the maximum, a NaN window never moves the score
        sum += p;
        ++count;
    }
    // Held as a float, as every window's score is, so that outputs print it with a float's digits.
    return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0;
}

bool score_framing(const std::vector<float>& signal, const Framing& framing, const Detector& detector,
                   const std::vector<SpeechRegion>& speech, size_t batch, ModelScore& score, std::string& error_text) {
    std::vector<float> window_p;
    const bool scored =
        framing.native_length
            ? score_all_windows(signal, framing.segments, detector, score.p_fake, window_p, error_text)
            : score_all_windows(signal, framing.plan, detector, score.p_fake, window_p, error_text, batch);
    if (!scored) return false;
    if (detector.wiring().file_score == DetectorWiring::FileScore::mean) score.p_fake = mean_p_fake(window_p);
    score.windows.clear();
    for (size_t k = 0; k < window_p.size(); ++k) {
        const uint64_t start = framing.native_length ? framing.segments[k].start : framing.plan.starts[k];
        const uint64_t end = framing.native_length ? start + framing.segments[k].length
                                                   : std::min<uint64_t>(start + framing.plan.length, signal.size());
        WindowScore w;
        w.start_s = static_cast<double>(start) / 16000.0;
        w.end_s = static_cast<double>(end) / 16000.0;
        w.p_fake = window_p[k];
        w.speech_share = speech_share(w.start_s, w.end_s, speech);
        score.windows.push_back(w);
    }
    return true;
}

}  // namespace kestrivo
