#pragma once
// The signal every compressed-format fixture holds (tools/make_audio_fixtures.sh makes them from the
// same formula), and a correlation measure to compare a decoder's output with it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace test_support {

// Mono fold of the fixture signal: channel c is 0.35 sin(2 pi (200 t + 1500 t^2)) + 0.2 sin(2 pi (500 + 150 c) t).
inline std::vector<double> fixture_source_mono(unsigned rate, unsigned channels, size_t frames) {
    const double pi = 3.14159265358979323846;
    std::vector<double> mono(frames);
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        double sum = 0.0;
        for (unsigned c = 0; c < channels; ++c)
            sum += 0.35 * std::sin(2 * pi * (200 * t + 1500 * t * t)) + 0.2 * std::sin(2 * pi * (500 + 150 * c) * t);
        mono[n] = sum / channels;
    }
    return mono;
}

// Largest normalised correlation of `decoded`, delayed by 0 to max_lag samples, with `source` over
// the span both cover. A codec without gapless information delays its output by its own latency.
inline double best_correlation(const std::vector<float>& decoded, const std::vector<double>& source, size_t max_lag,
                               size_t* best_lag = nullptr) {
    double best = -1.0;
    for (size_t lag = 0; lag <= max_lag && lag < decoded.size(); ++lag) {
        const size_t n = std::min(decoded.size() - lag, source.size());
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = decoded[i + lag], y = source[i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > best) {
            best = r;
            if (best_lag) *best_lag = lag;
        }
    }
    return best;
}

}  // namespace test_support
