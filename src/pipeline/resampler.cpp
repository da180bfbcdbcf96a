#include "pipeline/resampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

double kernel(double d, double fc, double hw) {
    const double x = d * fc;
    const double s = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double u = (hw + d) / (2.0 * hw);
    const double a = 2.0 * pi * u;
    const double w = ((0.35875 - 0.48829 * std::cos(a)) + 0.14128 * std::cos(2.0 * a)) - 0.01168 * std::cos(3.0 * a);
    return w * s;
}

}  // namespace

bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out) {
    out.clear();
    if (source_rate == 0 || in.empty()) return false;
    if (source_rate == 16000) {
        out = in;
        return true;
    }
    const double r = 16000.0 / static_cast<double>(source_rate);
    const long long n_out = std::llround(static_cast<double>(in.size()) * r);
    if (n_out <= 0) return false;
    const double step = 1.0 / r;
    const double fc = std::min(r, 1.0);
    const double hw = 32.0 / fc;
    const long long n_in = static_cast<long long>(in.size());
    out.assign(static_cast<size_t>(n_out), 0.0f);
    for (long long i = 0; i < n_out; ++i) {
        const double t = static_cast<double>(i) * step;
        const int j0 = static_cast<int>(std::ceil(t - hw));
        const int j1 = static_cast<int>(std::floor(t + hw));
        double acc = 0.0, weight = 0.0;
        for (int j = j0; j <= j1; ++j) {
            const double k = kernel(t - j, fc, hw);
            weight += k;
            if (j >= 0 && j < n_in) acc += static_cast<double>(in[static_cast<size_t>(j)]) * k;
        }
        out[static_cast<size_t>(i)] = weight == 0.0 ? 0.0f : static_cast<float>(acc / weight);
    }
    return true;
}
