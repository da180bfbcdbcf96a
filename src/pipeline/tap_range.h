#pragma once
#include <cstdint>

namespace kestrivo {

// The input samples an output of the 16 kHz resampler draws on: every integer position j with
// t - hw <= j <= t + hw, t being the output's position in input samples. Positions are 64-bit: a long
// signal passes 2^31 samples (about 12 hours at 48 kHz) well within what a decoder may deliver.
struct TapRange {
    int64_t first;
    int64_t last;
};

// Rounding a double to a whole number by truncation, then a correction: exact for any |v| < 2^63, and
// free of the library call that std::floor and std::ceil cost on a baseline x86-64 build.
inline int64_t floor_to_int64(double v) {
    const int64_t n = static_cast<int64_t>(v);
    return static_cast<double>(n) > v ? n - 1 : n;
}

inline int64_t ceil_to_int64(double v) {
    const int64_t n = static_cast<int64_t>(v);
    return static_cast<double>(n) < v ? n + 1 : n;
}

inline TapRange taps_at(double t, double hw) { return {ceil_to_int64(t - hw), floor_to_int64(t + hw)}; }

}  // namespace kestrivo
