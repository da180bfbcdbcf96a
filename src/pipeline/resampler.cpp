#include "pipeline/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr uint32_t target_rate = 16000;
// Kernel tables larger than this (8 MB of doubles) are not built; such rates are evaluated directly.
constexpr size_t max_table_values = size_t{1} << 20;

struct Geometry {
    double step;
    double fc;
    double hw;
};

double kernel(double d, const Geometry& g) {
    const double x = d * g.fc;
    const double s = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double u = (g.hw + d) / (2.0 * g.hw);
    const double a = 2.0 * pi * u;
    const double w = ((0.35875 - 0.48829 * std::cos(a)) + 0.14128 * std::cos(2.0 * a)) - 0.01168 * std::cos(3.0 * a);
    return w * s;
}

// Tap range of the output at input position t, taken from the floating-point position exactly as the
// filter is defined, whichever way the kernel values are then found.
struct TapRange {
    long long first;
    long long last;
};

TapRange taps_at(double t, const Geometry& g) {
    return {static_cast<int>(std::ceil(t - g.hw)), static_cast<int>(std::floor(t + g.hw))};
}

float finish(double acc, double weight) { return weight == 0.0 ? 0.0f : static_cast<float>(acc / weight); }

float direct_sample(const std::vector<float>& in, double t, TapRange taps, const Geometry& g) {
    const long long n_in = static_cast<long long>(in.size());
    double acc = 0.0, weight = 0.0;
    for (long long j = taps.first; j <= taps.last; ++j) {
        const double k = kernel(t - static_cast<double>(j), g);
        weight += k;
        if (j >= 0 && j < n_in) acc += static_cast<double>(in[static_cast<size_t>(j)]) * k;
    }
    return finish(acc, weight);
}

// Four running sums let the additions overlap; the order differs from a single sum only by rounding.
double dot(const float* x, const double* k, long long n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    long long m = 0;
    for (; m + 4 <= n; m += 4) {
        s0 += static_cast<double>(x[m]) * k[m];
        s1 += static_cast<double>(x[m + 1]) * k[m + 1];
        s2 += static_cast<double>(x[m + 2]) * k[m + 2];
        s3 += static_cast<double>(x[m + 3]) * k[m + 3];
    }
    for (; m < n; ++m) s0 += static_cast<double>(x[m]) * k[m];
    return (s0 + s1) + (s2 + s3);
}

// Output i sits exactly at i*a/b input samples, a/b being the source rate over 16000 in lowest terms,
// so the fraction of its position, and with it every kernel value, repeats every b outputs. A row per
// phase holds the kernel at every tap offset any phase can reach, one more on each side, since the tap
// range comes from the rounded position and may reach one tap further than the exact one.
class PhaseTable {
public:
    PhaseTable(long long a, long long b, const Geometry& g)
        : a_(a), b_(b), first_(first_offset(g)), stride_(row_length(g)) {
        values_.resize(static_cast<size_t>(b) * stride_);
        phases_.resize(static_cast<size_t>(b));
        for (long long p = 0; p < b; ++p) {
            const double frac = static_cast<double>((p * a) % b) / static_cast<double>(b);
            double* row = values_.data() + static_cast<size_t>(p) * stride_;
            for (size_t m = 0; m < stride_; ++m) {
                row[m] = kernel(frac - static_cast<double>(first_ + static_cast<long long>(m)), g);
            }
            Phase& phase = phases_[static_cast<size_t>(p)];
            const TapRange taps = taps_at(frac, g);
            phase.first = taps.first;
            phase.last = taps.last;
            phase.weight = sum(row, taps.first, taps.last);
        }
    }

    static size_t values_for(long long b, const Geometry& g) { return static_cast<size_t>(b) * row_length(g); }

    // Output i over the given taps. False when the taps leave the row, which the rounding of positions
    // that fit 32-bit tap indices cannot cause; the check keeps every read inside the table.
    bool sample(const std::vector<float>& in, long long i, TapRange taps, float& y) const {
        const long long p = i % b_;
        const long long base = (i / b_) * a_ + (p * a_) / b_;
        const long long m0 = taps.first - base, m1 = taps.last - base;
        if (m0 < first_ || m1 >= first_ + static_cast<long long>(stride_)) return false;
        const double* row = values_.data() + static_cast<size_t>(p) * stride_;
        const Phase& phase = phases_[static_cast<size_t>(p)];
        const double weight = m0 == phase.first && m1 == phase.last ? phase.weight : sum(row, m0, m1);
        const long long lo = std::max(taps.first, 0LL);
        const long long hi = std::min(taps.last, static_cast<long long>(in.size()) - 1);
        const double acc = lo > hi ? 0.0 : dot(in.data() + lo, row + (lo - base - first_), hi - lo + 1);
        y = finish(acc, weight);
        return true;
    }

private:
    static long long first_offset(const Geometry& g) { return static_cast<long long>(std::ceil(-g.hw)) - 1; }
    static size_t row_length(const Geometry& g) {
        return static_cast<size_t>(static_cast<long long>(std::floor(g.hw)) + 2 - first_offset(g) + 1);
    }

    struct Phase {
        long long first;
        long long last;
        double weight;
    };

    // Kernel values of offsets m0..m1 in tap order, as the weight sum is defined.
    double sum(const double* row, long long m0, long long m1) const {
        double s = 0.0;
        for (long long m = m0; m <= m1; ++m) s += row[m - first_];
        return s;
    }

    long long a_;
    long long b_;
    long long first_;  // tap offset of each row's element 0
    size_t stride_;
    std::vector<double> values_;
    std::vector<Phase> phases_;
};

}  // namespace

bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out) {
    out.clear();
    if (source_rate == 0 || in.empty()) return false;
    if (source_rate == target_rate) {
        out = in;
        return true;
    }
    const double r = 16000.0 / static_cast<double>(source_rate);
    const long long n_out = std::llround(static_cast<double>(in.size()) * r);
    if (n_out <= 0) return false;
    const double fc = std::min(r, 1.0);
    const Geometry g{1.0 / r, fc, 32.0 / fc};

    const long long common = std::gcd(static_cast<long long>(source_rate), static_cast<long long>(target_rate));
    const long long a = source_rate / common, b = target_rate / common;
    // A table pays when its rows are used more than once, and only within its memory bound.
    const bool tabled = b < n_out && PhaseTable::values_for(b, g) <= max_table_values;

    out.resize(static_cast<size_t>(n_out));
    if (tabled) {
        const PhaseTable table(a, b, g);
        for (long long i = 0; i < n_out; ++i) {
            const double t = static_cast<double>(i) * g.step;
            const TapRange taps = taps_at(t, g);
            float& y = out[static_cast<size_t>(i)];
            if (!table.sample(in, i, taps, y)) y = direct_sample(in, t, taps, g);
        }
    } else {
        for (long long i = 0; i < n_out; ++i) {
            const double t = static_cast<double>(i) * g.step;
            out[static_cast<size_t>(i)] = direct_sample(in, t, taps_at(t, g), g);
        }
    }
    return true;
}
