/*
 * Keeps the run's detectors with their weights and fuses one score per detector into a single
 * P(fake).
 */
#include "pipeline/detector_set.h"

#include <algorithm>

#include "runtime/label_softmax.h"

namespace kestrivo {

void DetectorSet::add(std::unique_ptr<Detector> detector, double weight) {
    members_.push_back(Member{std::move(detector), weight});
}

double DetectorSet::fuse(const std::vector<ModelScore>& scores) const {
    // A lone score skips the log-odds round trip and the weight.
    if (scores.size() == 1) return scores.front().p_fake;
    double weighted = 0.0;
    double weights = 0.0;
    for (size_t i = 0; i < scores.size(); ++i) {
        weighted += members_[i].weight * probability_log_odds(scores[i].p_fake);
        weights += members_[i].weight;
    }
    // With equal weights, log-odds of 2 and 0 average to 1, which gives about 0.73.
    return calibrated_probability(weighted / weights, 1.0, 0.0);
}

double DetectorSet::unreliable_source_rate_hz() const {
    double rate = 0.0;
    for (const Member& member : members_) rate = std::max(rate, member.detector->wiring().unreliable_source_rate_hz);
    return rate;
}

}  // namespace kestrivo
