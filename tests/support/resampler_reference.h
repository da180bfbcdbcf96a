#pragma once
// The 16 kHz resampling filter evaluated term by term, exactly as it is defined: one sine and three
// cosines per tap. Slow; it is the reference that the shipped resampler is checked and timed against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct KernelTerms {
    double w;  // Blackman-Harris window
    double s;  // sinc
    double k;  // kernel value w * s
};

inline KernelTerms kernel_terms(double d, double fc, double hw) {
    constexpr double pi = 3.14159265358979323846;
    const double x = d * fc;
    const double s = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double u = (hw + d) / (2.0 * hw);
    const double angle = 2.0 * pi * u;
    const double c1 = std::cos(angle);
    const double c2 = std::cos(2.0 * angle);
    const double c3 = std::cos(3.0 * angle);
    const double w = ((0.35875 - 0.48829 * c1) + 0.14128 * c2) - 0.01168 * c3;
    return {w, s, w * s};
}

struct Geometry {
    double step;
    double fc;
    double hw;
};

inline Geometry geometry(uint32_t rate) {
    const double r = 16000.0 / static_cast<double>(rate);
    const double fc = std::min(r, 1.0);
    return {1.0 / r, fc, 32.0 / fc};
}

// Output sample i of a rate that is neither 0 nor 16000.
inline float output_at(const std::vector<float>& in, uint32_t rate, long long i) {
    const Geometry g = geometry(rate);
    const long long n_in = static_cast<long long>(in.size());
    const double t = static_cast<double>(i) * g.step;
    const int j0 = static_cast<int>(std::ceil(t - g.hw));
    const int j1 = static_cast<int>(std::floor(t + g.hw));
    double a = 0.0;
    double w = 0.0;
    for (int j = j0; j <= j1; ++j) {
        const double k = kernel_terms(t - j, g.fc, g.hw).k;
        w += k;
        if (j >= 0 && j < n_in) a += static_cast<double>(in[static_cast<size_t>(j)]) * k;
    }
    return w == 0.0 ? 0.0f : static_cast<float>(a / w);
}

// Same contract as resample_to_16k: false and an empty output on failure.
inline bool resample_to_16k(const std::vector<float>& in, uint32_t rate, std::vector<float>& out) {
    out.clear();
    if (rate == 0 || in.empty()) return false;
    if (rate == 16000) {
        out = in;
        return true;
    }
    const long long n_out = std::llround(static_cast<double>(in.size()) * (16000.0 / static_cast<double>(rate)));
    if (n_out == 0) return false;
    out.resize(static_cast<size_t>(n_out));
    for (long long i = 0; i < n_out; ++i) out[static_cast<size_t>(i)] = output_at(in, rate, i);
    return true;
}

}  // namespace reference
