#include "pipeline/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "pipeline/kernel_sums.h"
#include "pipeline/tap_range.h"
#include "platform/memory_hints.h"

namespace kestrivo {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr uint32_t target_rate = 16000;
// Exact rows are kept to 512 KB, so that they stay in the processor's second-level cache.
constexpr size_t max_phase_table_values = size_t{1} << 16;
// Grid phases per unit of cutoff. Cubic interpolation between phases h = 1/P input samples apart errs
// by at most h^4 * 9/16 / 4! times the kernel's fourth derivative, which is at most fc^4 * pi^4 / 5 * 1.01:
// about 0.46 * (fc / P)^4 <= 1.1e-10 per tap, and below 1e-7 over all taps of an output.
constexpr double grid_phases_per_cutoff = 256.0;
// Periods of outputs taken phase by phase: each row then serves this many outputs, whose inputs are read
// as that many forward streams.
constexpr size_t periods_per_block = 64;
// Rows beyond 32 MB are not built; only rates far above any audio format's reach the bound.
constexpr size_t max_phase_grid_values = size_t{1} << 22;

struct Geometry {
    double step;
    double fc;
    double hw;
};

Geometry geometry_of(uint32_t source_rate) {
    const double r = static_cast<double>(target_rate) / static_cast<double>(source_rate);
    const double fc = std::min(r, 1.0);
    return {1.0 / r, fc, 32.0 / fc};
}

double kernel(double d, const Geometry& g) {
    const double x = d * g.fc;
    const double s = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double u = (g.hw + d) / (2.0 * g.hw);
    const double a = 2.0 * pi * u;
    const double w = ((0.35875 - 0.48829 * std::cos(a)) + 0.14128 * std::cos(2.0 * a)) - 0.01168 * std::cos(3.0 * a);
    return w * s;
}

float finish(double acc, double weight) { return weight == 0.0 ? 0.0f : static_cast<float>(acc / weight); }

float direct_sample(const float* in, size_t size, double t, TapRange taps, const Geometry& g) {
    const int64_t n_in = static_cast<int64_t>(size);
    double acc = 0.0, weight = 0.0;
    for (int64_t j = taps.first; j <= taps.last; ++j) {
        const double k = kernel(t - static_cast<double>(j), g);
        weight += k;
        if (j >= 0 && j < n_in) acc += static_cast<double>(in[j]) * k;
    }
    return finish(acc, weight);
}

// Tap offsets from an output's base sample (the whole part of its position) that any output can reach:
// the kernel's span and one more on each side, since the tap range comes from the rounded position.
struct RowSpan {
    int64_t first;
    size_t length;
};

RowSpan row_span(const Geometry& g) {
    const int64_t first = ceil_to_int64(-g.hw) - 1;
    return {first, static_cast<size_t>(floor_to_int64(g.hw) + 2 - first + 1)};
}

// Kernel values at fixed phases (fractions of an input sample), a row per phase over the row span, and
// each row's running sums, which give the weight of any tap range in two reads.
class KernelRows {
public:
    template <class PhaseOf>
    KernelRows(size_t count, const Geometry& g, PhaseOf phase_of)
        : span_(row_span(g)), values_(count * span_.length), running_(count * (span_.length + 1)) {
        for (size_t q = 0; q < count; ++q) {
            const double phase = phase_of(q);
            double* row = values_.data() + q * span_.length;
            double* running = running_.data() + q * (span_.length + 1);
            running[0] = 0.0;
            for (size_t m = 0; m < span_.length; ++m) {
                row[m] = kernel(phase - static_cast<double>(span_.first + static_cast<int64_t>(m)), g);
                running[m + 1] = running[m] + row[m];
            }
        }
    }

    static size_t values_for(size_t count, const Geometry& g) { return count * row_span(g).length; }

    size_t stride() const { return span_.length; }
    int64_t first() const { return span_.first; }
    bool covers(int64_t m0, int64_t m1) const {
        return m0 >= span_.first && m1 < span_.first + static_cast<int64_t>(span_.length);
    }
    const double* at(size_t q, int64_t m) const {
        return values_.data() + q * span_.length + static_cast<size_t>(m - span_.first);
    }
    // Sum of row q's values at offsets m0..m1, both covered.
    double weight(size_t q, int64_t m0, int64_t m1) const {
        const double* running = running_.data() + q * (span_.length + 1);
        return running[m1 - span_.first + 1] - running[m0 - span_.first];
    }

private:
    RowSpan span_;
    std::vector<double> values_;
    std::vector<double> running_;
};

// Outputs below `split` go to `head`, the others to `tail`, which may be the input's own buffer: an
// output replaces an input sample only once no output still to come reads that sample.
struct Job {
    const float* in;
    size_t n_in;
    const Geometry& g;
    size_t n_out;
    float* head;
    size_t split;
    float* tail;

    void put(size_t i, float y) const { (i < split ? head : tail)[i] = y; }
    float direct(double t, TapRange taps) const { return direct_sample(in, n_in, t, taps, g); }
};

// The taps of [first, last] that fall inside the signal, as a start and a count (0 when none do).
struct Inside {
    int64_t start;
    size_t count;
};

Inside inside(TapRange taps, size_t n_in) {
    const int64_t lo = std::max<int64_t>(taps.first, 0);
    const int64_t hi = std::min<int64_t>(taps.last, static_cast<int64_t>(n_in) - 1);
    return {lo, lo > hi ? 0 : static_cast<size_t>(hi - lo + 1)};
}

void resample_direct(const Job& job) {
    for (size_t i = 0; i < job.n_out; ++i) {
        const double t = static_cast<double>(i) * job.g.step;
        job.put(i, job.direct(t, taps_at(t, job.g.hw)));
    }
}

struct Ratio {
    int64_t a;  // source rate over 16000 in lowest terms
    int64_t b;
};

Ratio ratio_of(uint32_t source_rate) {
    const int64_t common = std::gcd(static_cast<int64_t>(source_rate), static_cast<int64_t>(target_rate));
    return {source_rate / common, target_rate / common};
}

// The fraction of an input sample at which the outputs of phase p sit: (p*a mod b) / b.
double fraction_of_phase(size_t p, Ratio ratio) {
    return static_cast<double>((static_cast<int64_t>(p) * ratio.a) % ratio.b) / static_cast<double>(ratio.b);
}

// One exact row per phase, built before the first output.
class TableRows {
public:
    TableRows(Ratio ratio, const Geometry& g)
        : rows_(static_cast<size_t>(ratio.b), g, [&](size_t p) { return fraction_of_phase(p, ratio); }) {}

    void select(size_t p) { phase_ = p; }
    bool covers(int64_t m0, int64_t m1) const { return rows_.covers(m0, m1); }
    const double* at(int64_t m) const { return rows_.at(phase_, m); }
    double weight(int64_t m0, int64_t m1) const { return rows_.weight(phase_, m0, m1); }

private:
    KernelRows rows_;
    size_t phase_ = 0;
};

size_t grid_phases(const Geometry& g) {
    size_t phases = 1;
    while (static_cast<double>(phases) < grid_phases_per_cutoff * g.fc) phases *= 2;
    return phases;
}

// Rows on a grid of phases q/P for q = -1 .. P+1, P a power of two. The row of a phase with fraction f
// between grid phases p/P and (p+1)/P is the cubic through the rows of phases (p-1)/P .. (p+2)/P,
// blended when the phase is selected; its weights come from the same cubic over the rows' running sums.
class GridRows {
public:
    GridRows(Ratio ratio, const Geometry& g)
        : ratio_(ratio),
          scale_(static_cast<double>(grid_phases(g))),
          grid_(grid_phases(g) + 3, g, [&](size_t q) { return (static_cast<double>(q) - 1.0) / scale_; }),
          row_(grid_.stride()) {}

    void select(size_t p, const KernelSums& sums) {
        const double s = fraction_of_phase(p, ratio_) * scale_;
        grid_row_ = static_cast<size_t>(s);
        const double x = s - static_cast<double>(grid_row_);
        mix_[0] = -x * (x - 1.0) * (x - 2.0) / 6.0;
        mix_[1] = (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0;
        mix_[2] = -(x + 1.0) * x * (x - 2.0) / 2.0;
        mix_[3] = (x + 1.0) * x * (x - 1.0) / 6.0;
        sums.blend4(grid_.at(grid_row_, grid_.first()), grid_.stride(), mix_, grid_.stride(), row_.data());
    }
    bool covers(int64_t m0, int64_t m1) const { return grid_.covers(m0, m1); }
    const double* at(int64_t m) const { return row_.data() + (m - grid_.first()); }
    double weight(int64_t m0, int64_t m1) const {
        double w = 0.0;
        for (size_t q = 0; q < 4; ++q) w += mix_[q] * grid_.weight(grid_row_ + q, m0, m1);
        return w;
    }

private:
    Ratio ratio_;
    double scale_;
    KernelRows grid_;
    std::vector<double> row_;
    size_t grid_row_ = 0;
    double mix_[4] = {};
};

// One output of the phase whose row is selected.
struct Pending {
    size_t i;
    double t;
    TapRange taps;
    int64_t m0;  // tap range as offsets from the output's base sample
    int64_t m1;
};

template <class Rows>
void finish_one(const Job& job, const Pending& o, const Rows& rows, const KernelSums& sums) {
    if (!rows.covers(o.m0, o.m1)) {
        job.put(o.i, job.direct(o.t, o.taps));
        return;
    }
    const Inside span = inside(o.taps, job.n_in);
    const int64_t base = o.taps.first - o.m0;
    const double acc = span.count == 0 ? 0.0 : sums.dot(job.in + span.start, rows.at(span.start - base), span.count);
    job.put(o.i, finish(acc, rows.weight(o.m0, o.m1)));
}

// Four outputs inside the signal with the same tap offsets share every kernel value and the weight.
template <class Rows>
bool finish_four(const Job& job, const Pending* o, const Rows& rows, const KernelSums& sums) {
    for (size_t q = 0; q < 4; ++q) {
        if (o[q].m0 != o[0].m0 || o[q].m1 != o[0].m1 || o[q].taps.first < 0 ||
            o[q].taps.last >= static_cast<int64_t>(job.n_in)) {
            return false;
        }
    }
    if (!rows.covers(o[0].m0, o[0].m1)) return false;
    const float* x[4];
    for (size_t q = 0; q < 4; ++q) x[q] = job.in + o[q].taps.first;
    double acc[4];
    sums.dot4(x, rows.at(o[0].m0), static_cast<size_t>(o[0].m1 - o[0].m0 + 1), acc);
    const double weight = rows.weight(o[0].m0, o[0].m1);
    for (size_t q = 0; q < 4; ++q) job.put(o[q].i, finish(acc[q], weight));
    return true;
}

// Output i sits exactly at i*a/b input samples, so the fraction of its position, and with it every
// kernel value, repeats every b outputs. The outputs are taken phase by phase over a block of periods:
// each phase's row then serves one output per period, and the block's inputs are read as forward streams.
// A tap range that leaves the rows, which the rounding of positions below 2^53 cannot cause, is summed
// directly, so every read stays inside the rows.
template <class Rows, class Select>
void resample_by_phase(const Job& job, Ratio ratio, Rows& rows, Select select, const KernelSums& sums) {
    const size_t phases = static_cast<size_t>(ratio.b);
    const size_t n_out = job.n_out;
    const size_t block = phases * periods_per_block;
    Pending pending[periods_per_block];
    for (size_t start = 0; start < n_out; start += block) {
        const int64_t start_base = static_cast<int64_t>(start / phases) * ratio.a;
        for (size_t p = 0; p < phases && start + p < n_out; ++p) {
            select(rows, p);
            const int64_t phase_base = start_base + static_cast<int64_t>(p) * ratio.a / ratio.b;
            size_t count = 0;
            for (size_t k = 0; k < periods_per_block; ++k) {
                const size_t i = start + k * phases + p;
                if (i >= n_out) break;
                const double t = static_cast<double>(i) * job.g.step;
                const TapRange taps = taps_at(t, job.g.hw);
                const int64_t base = phase_base + static_cast<int64_t>(k) * ratio.a;
                pending[count++] = {i, t, taps, taps.first - base, taps.last - base};
            }
            for (size_t k = 0; k < count;) {
                if (k + 4 <= count && finish_four(job, pending + k, rows, sums)) {
                    k += 4;
                } else {
                    finish_one(job, pending[k], rows, sums);
                    ++k;
                }
            }
        }
    }
}

int64_t output_length(size_t n_in, uint32_t source_rate) {
    return std::llround(static_cast<double>(n_in) *
                        (static_cast<double>(target_rate) / static_cast<double>(source_rate)));
}

}  // namespace

KernelSource automatic_kernel_source(size_t n_in, uint32_t source_rate) {
    const Geometry g = geometry_of(source_rate);
    // Building a row costs about what an output does; a table pays when it has fewer values than the
    // outputs have taps.
    const double direct_cost = static_cast<double>(output_length(n_in, source_rate)) * (2.0 * g.hw + 1.0);
    const size_t table = KernelRows::values_for(static_cast<size_t>(ratio_of(source_rate).b), g);
    if (table <= max_phase_table_values && static_cast<double>(table) < direct_cost) return KernelSource::phase_table;
    const size_t grid = KernelRows::values_for(grid_phases(g) + 3, g);
    if (grid <= max_phase_grid_values && static_cast<double>(grid) < direct_cost) return KernelSource::phase_grid;
    return KernelSource::direct;
}

namespace {

// What a call resamples, once the rate and length are known to give an output.
struct Plan {
    Geometry g;
    Ratio ratio;
    KernelSource source;
    size_t n_out;
    size_t block;  // outputs taken together before any later one; each is read only by its own block

    // The first output from which outputs may replace input samples: every output of a block starting at
    // s or later reads only samples at or after s * step - hw, beyond the block's own indices once
    // s * (step - 1) >= block + hw (one more for the rounding of positions). Past the end: never.
    size_t first_in_place() const {
        if (g.step <= 1.0) return n_out;
        const double s = (static_cast<double>(block) + g.hw + 1.0) / (g.step - 1.0);
        if (s >= static_cast<double>(n_out)) return n_out;
        const size_t blocks = static_cast<size_t>(std::ceil(s / static_cast<double>(block)));
        return std::min(n_out, blocks * block);
    }
};

bool plan_for(size_t n_in, uint32_t source_rate, KernelSource source, Plan& plan) {
    if (source_rate == 0 || n_in == 0 || source_rate == target_rate) return false;
    const int64_t n_out = output_length(n_in, source_rate);
    if (n_out <= 0) return false;
    plan.g = geometry_of(source_rate);
    plan.ratio = ratio_of(source_rate);
    plan.source = source == KernelSource::automatic ? automatic_kernel_source(n_in, source_rate) : source;
    plan.n_out = static_cast<size_t>(n_out);
    plan.block = plan.source == KernelSource::direct ? 1 : static_cast<size_t>(plan.ratio.b) * periods_per_block;
    return true;
}

void run(const Plan& plan, const Job& job) {
    const KernelSums& sums = kernel_sums();
    switch (plan.source) {
        case KernelSource::phase_table: {
            TableRows rows(plan.ratio, plan.g);
            resample_by_phase(
                job, plan.ratio, rows, [](TableRows& r, size_t p) { r.select(p); }, sums);
            break;
        }
        case KernelSource::phase_grid: {
            GridRows rows(plan.ratio, plan.g);
            resample_by_phase(
                job, plan.ratio, rows, [&](GridRows& r, size_t p) { r.select(p, sums); }, sums);
            break;
        }
        case KernelSource::automatic:
        case KernelSource::direct: resample_direct(job); break;
    }
}

}  // namespace

bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out, KernelSource source) {
    out.clear();
    if (source_rate == target_rate && !in.empty()) {
        out = in;
        return true;
    }
    Plan plan;
    if (!plan_for(in.size(), source_rate, source, plan)) return false;
    out.reserve(plan.n_out);
    advise_large_buffer(out.data(), out.capacity() * sizeof(float));
    out.resize(plan.n_out);
    run(plan, {in.data(), in.size(), plan.g, plan.n_out, out.data(), plan.n_out, out.data()});
    return true;
}

bool resample_to_16k_in_place(std::vector<float>& samples, uint32_t source_rate, KernelSource source) {
    if (source_rate == target_rate && !samples.empty()) return true;
    Plan plan;
    if (!plan_for(samples.size(), source_rate, source, plan)) return false;
    if (plan.g.step <= 1.0) {
        std::vector<float> out;
        resample_to_16k(samples, source_rate, out, plan.source);
        samples = std::move(out);
        return true;
    }
    const size_t split = plan.first_in_place();
    std::vector<float> head(split);
    run(plan, {samples.data(), samples.size(), plan.g, plan.n_out, head.data(), split, samples.data()});
    std::copy(head.begin(), head.end(), samples.begin());
    samples.resize(plan.n_out);
    release_unused_pages(samples.data(), samples.size() * sizeof(float), samples.capacity() * sizeof(float));
    return true;
}

}  // namespace kestrivo
