#pragma once
// Full-scale white noise, the same for the same seed: test and benchmark input for the resampler.
#include <cstddef>
#include <random>
#include <vector>

namespace test_support {

inline std::vector<float> white_noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

}  // namespace test_support
