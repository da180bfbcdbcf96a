#include "pipeline/scoring.h"

namespace kestrivo {

namespace {

// Normalises the copy when the model asks for it, scores it and raises the maximum (a NaN never does).
bool score_copy(std::vector<float>& window, const DetectorModel& detector, double& max_p, float& p,
                std::string& error_text) {
    if (detector.wiring().do_normalize) normalize_window(window, detector.wiring().norm_eps);
    if (!detector.score_window(window.data(), window.size(), p, error_text)) return false;
    if (p > max_p) max_p = p;
    return true;
}

}  // namespace

std::vector<float> extract_segment(const std::vector<float>& signal, const Segment& segment) {
    const auto first = signal.begin() + static_cast<std::ptrdiff_t>(segment.start);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(segment.length));
}

bool score_all_windows(const std::vector<float>& signal, const FramePlan& plan, const DetectorModel& detector,
                       double& p_fake, std::vector<float>& window_p_fake, std::string& error_text) {
    double max_p = 0.0;
    for (size_t k = 0; k < plan.starts.size(); ++k) {
        std::vector<float> window = extract_window(signal, plan, k);
        float p = 0.0f;
        if (!score_copy(window, detector, max_p, p, error_text)) return false;
        window_p_fake.push_back(p);
    }
    p_fake = max_p;
    return true;
}

bool score_all_windows(const std::vector<float>& signal, const std::vector<Segment>& segments,
                       const DetectorModel& detector, double& p_fake, std::vector<float>& window_p_fake,
                       std::string& error_text) {
    double max_p = 0.0;
    for (const Segment& segment : segments) {
        std::vector<float> window = extract_segment(signal, segment);
        float p = 0.0f;
        if (!score_copy(window, detector, max_p, p, error_text)) return false;
        window_p_fake.push_back(p);
    }
    p_fake = max_p;
    return true;
}

}  // namespace kestrivo
