#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrivo {

// Static engine: overlapping windows of a fixed length, the last aligned to the end of the signal.
struct FramePlan {
    std::vector<uint64_t> starts;
    bool tile = false;  // one window filled by repeating the signal from its start
    uint64_t length = 0;
};

// Dynamic engine: non-overlapping native-length segments.
struct Segment {
    uint64_t start = 0;
    uint64_t length = 0;
};

// n: 16 kHz length, W: window length, H: hop. Requires H > 0.
FramePlan plan_windows(uint64_t n, uint64_t W, uint64_t H);

// L: segment length, Lmin: shortest tail kept, M: the model's input floor. Requires L > 0.
std::vector<Segment> plan_segments(uint64_t n, uint64_t L, uint64_t Lmin, uint64_t M);

// Window k of the plan as a new array of plan.length floats. Requires a non-empty signal.
std::vector<float> extract_window(const std::vector<float>& signal, const FramePlan& plan, size_t k);

// The same into plan.length floats at `window`.
void copy_window(const std::vector<float>& signal, const FramePlan& plan, size_t k, float* window);

// Zero mean, unit variance in place; eps is added to the variance under the square root.
void normalize_window(std::vector<float>& window, float eps);
void normalize_window(std::span<float> window, float eps);

struct WindowStats {
    double mean = 0.0;
    double std = 0.0;
};

// Mean and population standard deviation of a normalised copy of `window` (the copy is discarded).
WindowStats normalized_window_stats(std::vector<float> window, float eps);

}  // namespace kestrivo
