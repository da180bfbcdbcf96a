#pragma once
#include <cstdint>
#include <vector>

namespace kestrivo {

// Where in a file the detector and the speech gate saw what, in seconds of the 16 kHz signal.

// One scored window or segment: its span, its P(fake), and the share of the span the speech gate heard
// as speech (0 when the gate did not run).
struct WindowScore {
    double start_s = 0.0;
    double end_s = 0.0;
    float p_fake = 0.0f;
    double speech_share = 0.0;
};

// A run of consecutive speech chunks.
struct SpeechRegion {
    double start_s = 0.0;
    double end_s = 0.0;
};

// Collects speech regions chunk by chunk, in order; chunk c spans samples [c * chunk, (c + 1) * chunk).
class SpeechRegionBuilder {
public:
    explicit SpeechRegionBuilder(uint64_t chunk_samples) : chunk_samples_(chunk_samples) {}
    void add_chunk(bool speech);
    std::vector<SpeechRegion> finish();

private:
    uint64_t chunk_samples_;
    uint64_t chunks_ = 0;
    bool in_speech_ = false;
    uint64_t run_start_ = 0;
    std::vector<SpeechRegion> regions_;
};

// The fraction of [start_s, end_s) covered by the regions (sorted, disjoint); 0 for an empty span.
double speech_share(double start_s, double end_s, const std::vector<SpeechRegion>& regions);

}  // namespace kestrivo
