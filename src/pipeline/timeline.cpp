#include "pipeline/timeline.h"

#include <algorithm>

namespace kestrivo {

namespace {

double seconds(uint64_t samples) { return static_cast<double>(samples) / 16000.0; }

}  // namespace

void SpeechRegionBuilder::add_chunk(bool speech) {
    if (speech && !in_speech_) run_start_ = chunks_;
    if (!speech && in_speech_)
        regions_.push_back({seconds(run_start_ * chunk_samples_), seconds(chunks_ * chunk_samples_)});
    in_speech_ = speech;
    ++chunks_;
}

std::vector<SpeechRegion> SpeechRegionBuilder::finish() {
    if (in_speech_) regions_.push_back({seconds(run_start_ * chunk_samples_), seconds(chunks_ * chunk_samples_)});
    in_speech_ = false;
    return std::move(regions_);
}

double speech_share(double start_s, double end_s, const std::vector<SpeechRegion>& regions) {
    if (!(end_s > start_s)) return 0.0;
    double covered = 0.0;
    for (const SpeechRegion& r : regions) {
        if (r.start_s >= end_s) break;
        covered += std::max(0.0, std::min(r.end_s, end_s) - std::max(r.start_s, start_s));
    }
    return covered / (end_s - start_s);
}

}  // namespace kestrivo
