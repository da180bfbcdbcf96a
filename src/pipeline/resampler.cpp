#include "pipeline/resampler.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "audio/source_limits.h"
#include "pipeline/helper_threads.h"
#include "pipeline/kernel_sums.h"
#include "pipeline/tap_range.h"
#include "platform/memory_hints.h"
#include "platform/usable_cores.h"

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
// Threads that share the conversion of a block at most.
constexpr size_t max_converting_threads = 4;
// Samples the window holds beyond one block's reach, for the pieces that arrive meanwhile.
constexpr uint64_t window_slack = uint64_t{1} << 16;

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

// The samples at hand and where outputs go. Indices are positions in the whole signal: `in` holds the
// samples from `origin` on, every one an output still to come may read, and `n_in` samples exist so far
// (all of them once the signal has ended). `out` is indexed by output number.
struct Job {
    const float* in;
    int64_t origin;
    int64_t n_in;
    const Geometry& g;
    float* out;    // outputs from `first` on
    size_t first;

    const float* at(int64_t j) const { return in + (j - origin); }
    float& output(size_t i) const { return out[i - first]; }

    float direct(double t, TapRange taps) const {
        double acc = 0.0, weight = 0.0;
        for (int64_t j = taps.first; j <= taps.last; ++j) {
            const double k = kernel(t - static_cast<double>(j), g);
            weight += k;
            if (j >= 0 && j < n_in) acc += static_cast<double>(*at(j)) * k;
        }
        return finish(acc, weight);
    }
};

// The taps of [first, last] that fall inside the signal, as a start and a count (0 when none do).
struct Inside {
    int64_t start;
    size_t count;
};

Inside inside(TapRange taps, int64_t n_in) {
    const int64_t lo = std::max<int64_t>(taps.first, 0);
    const int64_t hi = std::min<int64_t>(taps.last, n_in - 1);
    return {lo, lo > hi ? 0 : static_cast<size_t>(hi - lo + 1)};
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
        job.output(o.i) = job.direct(o.t, o.taps);
        return;
    }
    const Inside span = inside(o.taps, job.n_in);
    const int64_t base = o.taps.first - o.m0;
    const double acc = span.count == 0 ? 0.0 : sums.dot(job.at(span.start), rows.at(span.start - base), span.count);
    job.output(o.i) = finish(acc, rows.weight(o.m0, o.m1));
}

// Four outputs inside the signal with the same tap offsets share every kernel value and the weight.
template <class Rows>
bool finish_four(const Job& job, const Pending* o, const Rows& rows, const KernelSums& sums) {
    for (size_t q = 0; q < 4; ++q) {
        if (o[q].m0 != o[0].m0 || o[q].m1 != o[0].m1 || o[q].taps.first < 0 || o[q].taps.last >= job.n_in) {
            return false;
        }
    }
    if (!rows.covers(o[0].m0, o[0].m1)) return false;
    const float* x[4];
    for (size_t q = 0; q < 4; ++q) x[q] = job.at(o[q].taps.first);
    double acc[4];
    sums.dot4(x, rows.at(o[0].m0), static_cast<size_t>(o[0].m1 - o[0].m0 + 1), acc);
    const double weight = rows.weight(o[0].m0, o[0].m1);
    // One division for the four: each output is then its sum times the same reciprocal.
    const double scale = weight == 0.0 ? 0.0 : 1.0 / weight;
    for (size_t q = 0; q < 4; ++q) job.output(o[q].i) = static_cast<float>(acc[q] * scale);
    return true;
}

// Every output of a phase lies `fraction` past its base sample, so all share one tap range, found once,
// unless an end of that range falls within 1e-3 of a whole sample: only there could the rounding of a
// position (below 1e-6 for any position the frame budget allows) move it, and each output then finds
// its own. Outputs whose taps all lie inside the signal are summed four at a time; false leaves the
// phase to the general path.
template <class Rows>
bool resample_phase_inside(const Job& job, Ratio ratio, const Rows& rows, const KernelSums& sums, size_t first_output,
                           int64_t phase_base, size_t count, double fraction) {
    constexpr double margin = 1e-3;
    const double lo = fraction - job.g.hw;
    const double hi = fraction + job.g.hw;
    if (lo - floor_to_int64(lo) < margin || ceil_to_int64(lo) - lo < margin || hi - floor_to_int64(hi) < margin ||
        ceil_to_int64(hi) - hi < margin)
        return false;
    const int64_t m0 = ceil_to_int64(lo);
    const int64_t m1 = floor_to_int64(hi);
    const int64_t last_base = phase_base + static_cast<int64_t>(count - 1) * ratio.a;
    if (count == 0 || !rows.covers(m0, m1) || phase_base + m0 < 0 || last_base + m1 >= job.n_in) return false;
    const size_t taps = static_cast<size_t>(m1 - m0 + 1);
    const double* kernel = rows.at(m0);
    const double weight = rows.weight(m0, m1);
    const double scale = weight == 0.0 ? 0.0 : 1.0 / weight;
    const size_t stride = static_cast<size_t>(ratio.b);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const float* x[4];
        for (size_t q = 0; q < 4; ++q) x[q] = job.at(phase_base + static_cast<int64_t>(k + q) * ratio.a + m0);
        double acc[4];
        sums.dot4(x, kernel, taps, acc);
        for (size_t q = 0; q < 4; ++q)
            job.output(first_output + (k + q) * stride) = static_cast<float>(acc[q] * scale);
    }
    for (; k < count; ++k) {
        const double acc = sums.dot(job.at(phase_base + static_cast<int64_t>(k) * ratio.a + m0), kernel, taps);
        job.output(first_output + k * stride) = static_cast<float>(acc * scale);
    }
    return true;
}

// Output i sits exactly at i*a/b input samples, so the fraction of its position, and with it every
// kernel value, repeats every b outputs. The outputs of a block of periods, [start, end) with `start` a
// whole number of periods, are taken phase by phase: each phase's row then serves one output per
// period, and the block's inputs are read as forward streams. A tap range that leaves the rows, which
// the rounding of positions below 2^53 cannot cause, is summed directly, so every read stays inside.
// Phases [first_phase, end_phase) only: the others may be taken meanwhile by another thread.
template <class Rows, class Select>
void resample_block(const Job& job, Ratio ratio, Rows& rows, Select select, const KernelSums& sums, size_t start,
                    size_t end, size_t first_phase, size_t end_phase) {
    Pending pending[periods_per_block];
    const int64_t start_base = static_cast<int64_t>(start / static_cast<size_t>(ratio.b)) * ratio.a;
    const size_t phases = static_cast<size_t>(ratio.b);
    for (size_t p = first_phase; p < end_phase && start + p < end; ++p) {
        select(rows, p);
        const int64_t phase_base = start_base + static_cast<int64_t>(p) * ratio.a / ratio.b;
        const size_t count_in_block = p < end - start ? (end - start - p + phases - 1) / phases : 0;
        if (resample_phase_inside(job, ratio, rows, sums, start + p, phase_base,
                                  std::min(count_in_block, periods_per_block), fraction_of_phase(p, ratio)))
            continue;
        size_t count = 0;
        for (size_t k = 0; k < periods_per_block; ++k) {
            const size_t i = start + k * phases + p;
            if (i >= end) break;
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

// The conversion itself, run by one thread at a time.
struct StreamingResampler::State {
    KernelSource requested = KernelSource::automatic;
    uint32_t rate = 0;
    Geometry g{};
    Ratio ratio{};
    KernelSource source = KernelSource::direct;
    size_t block = 1;  // outputs computed together; a block starts at a multiple of this
    // One set of rows per thread, since selecting a phase changes them.
    std::vector<TableRows> tables;
    std::vector<GridRows> grids;
    HelperThreads* helpers = nullptr;
    std::vector<float> window;  // the samples from `origin` on
    int64_t origin = 0;
    int64_t n_in = 0;  // samples taken
    size_t next = 0;   // first output not computed yet
    std::vector<float> out;
    static constexpr size_t fresh_outputs = size_t{1} << 16;
    std::vector<float> fresh;  // the outputs being computed, before they join `out`

    bool converts() const { return rate != 0 && rate != target_rate; }

    void start(uint32_t source_rate, uint64_t announced_frames) {
        const KernelSource keep = requested;
        HelperThreads* keep_helpers = helpers;
        *this = State{};
        requested = keep;
        helpers = keep_helpers;
        rate = source_rate;
        const uint64_t frames = std::min(announced_frames, max_source_frames);
        if (!converts()) {
            out.reserve(static_cast<size_t>(frames));
            advise_large_buffer(out.data(), out.capacity() * sizeof(float));
            return;
        }
        g = geometry_of(source_rate);
        ratio = ratio_of(source_rate);
        // The length is not known yet: the choice is that for a long signal, whose rows pay for themselves.
        source = requested == KernelSource::automatic
                     ? automatic_kernel_source(static_cast<size_t>(max_source_frames), source_rate)
                     : requested;
        const size_t threads = 1 + (helpers ? helpers->count() : 0);
        switch (source) {
            case KernelSource::phase_table: tables.assign(threads, TableRows(ratio, g)); break;
            case KernelSource::phase_grid: grids.assign(threads, GridRows(ratio, g)); break;
            case KernelSource::automatic:
            case KernelSource::direct: break;
        }
        block = tables.empty() && grids.empty() ? 1 : static_cast<size_t>(ratio.b) * periods_per_block;
        // Room for the samples one block reads and a few pieces more, so that the window is allocated once
        // for all but the shortest signals.
        const uint64_t span = static_cast<uint64_t>(static_cast<double>(block) * g.step + 2.0 * g.hw) + 4;
        window.reserve(static_cast<size_t>(std::min(std::min(span, frames) + window_slack, max_source_frames)));
        advise_large_buffer(window.data(), window.capacity() * sizeof(float));
        out.reserve(static_cast<size_t>(output_length(static_cast<size_t>(frames), source_rate)) + 1);
        advise_large_buffer(out.data(), out.capacity() * sizeof(float));
    }

    void take(const float* mono, size_t count) {
        append(mono, count);
        if (converts()) advance(false);
    }

    // Adds samples without computing anything yet.
    void append(const float* mono, size_t count) {
        if (count == 0 || rate == 0) return;
        n_in += static_cast<int64_t>(count);
        if (!converts()) {
            out.insert(out.end(), mono, mono + count);
            return;
        }
        if (window.size() + count > window.capacity()) drop_read_samples();
        window.insert(window.end(), mono, mono + count);
    }

    bool finish(std::vector<float>& result) {
        result.clear();
        if (rate == 0 || n_in == 0) return false;
        if (converts()) {
            if (output_length(static_cast<size_t>(n_in), rate) <= 0) return false;
            advance(true);
        }
        result = std::move(out);
        out = {};
        return true;
    }

    // Outputs [start, end), `start` at a block's start: block by block, each helper taking a share of
    // every block's phases.
    void compute(size_t start, size_t end) {
        // Slice by slice into a buffer used again and again, then appended: growing `out` to its end first
        // would have zeroed every page of a long signal's output just before it was written. A slice is
        // whole blocks, so each still starts at a block's start.
        const size_t slice = std::max<size_t>(block, fresh_outputs / block * block);
        for (size_t from = start; from < end; from += slice) compute_slice(from, std::min(from + slice, end));
    }

    void compute_slice(size_t start, size_t end) {
        if (fresh.size() < end - start) fresh.resize(end - start);
        const Job job{window.data(), origin, n_in, g, fresh.data(), start};
        const KernelSums& sums = kernel_sums();
        if (tables.empty() && grids.empty()) {
            for (size_t i = start; i < end; ++i) {
                const double t = static_cast<double>(i) * g.step;
                job.output(i) = job.direct(t, taps_at(t, g.hw));
            }
        } else {
            compute_blocks(job, sums, start, end);
        }
        out.insert(out.end(), fresh.begin(), fresh.begin() + static_cast<ptrdiff_t>(end - start));
    }

    void compute_blocks(const Job& job, const KernelSums& sums, size_t start, size_t end) {
        const size_t phases = static_cast<size_t>(ratio.b);
        const size_t parts = tables.empty() ? grids.size() : tables.size();
        const std::function<void(size_t)> part_of = [&](size_t part) {
            const size_t first_phase = phases * part / parts;
            const size_t end_phase = phases * (part + 1) / parts;
            for (size_t b = start; b < end; b += block) {
                const size_t b_end = std::min(b + block, end);
                if (tables.empty()) {
                    resample_block(
                        job, ratio, grids[part], [&](GridRows& r, size_t p) { r.select(p, sums); }, sums, b, b_end,
                        first_phase, end_phase);
                } else {
                    resample_block(
                        job, ratio, tables[part], [](TableRows& r, size_t p) { r.select(p); }, sums, b, b_end,
                        first_phase, end_phase);
                }
            }
        };
        if (parts > 1) {
            helpers->run(part_of);
        } else {
            part_of(0);
        }
    }

    // Computes every whole block whose last output has all its taps at hand (one more sample for the
    // rounding of positions), or, once the signal has ended, every output left.
    void advance(bool ended) {
        size_t end = next;
        if (ended) {
            end = static_cast<size_t>(output_length(static_cast<size_t>(n_in), rate));
        } else {
            while (floor_to_int64(static_cast<double>(end + block - 1) * g.step + g.hw) + 2 <= n_in) end += block;
        }
        if (end <= next) return;
        compute(next, end);
        next = end;
    }

    // Samples before the first tap of the next output (less one for rounding) are never read again.
    void drop_read_samples() {
        const int64_t keep_from = std::max<int64_t>(floor_to_int64(static_cast<double>(next) * g.step - g.hw) - 1, 0);
        const size_t dead = std::min(static_cast<size_t>(std::max<int64_t>(keep_from - origin, 0)), window.size());
        window.erase(window.begin(), window.begin() + static_cast<ptrdiff_t>(dead));
        origin += static_cast<int64_t>(dead);
    }
};

// Runs the conversion on a thread of its own: pieces wait in a short queue, so that the decoder goes on
// while earlier pieces are converted.
class StreamingResampler::Worker {
public:
    explicit Worker(State& state) : state_(state), thread_([this] { run(); }) {}

    // Drops what is still queued when the signal is abandoned.
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.clear();
            ended_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void push(const float* mono, size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < max_queued_pieces; });
        // Pieces reuse the buffers of pieces already converted: freeing and taking them again would
        // have the system hand out and clear fresh pages all the time.
        std::vector<float> piece;
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        piece.assign(mono, mono + count);
        lock.lock();
        queue_.push_back(std::move(piece));
        lock.unlock();
        ready_.notify_one();
    }

    // Waits until every queued piece is converted; passes on what the conversion threw.
    void drain() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        ready_.notify_one();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void run() {
        std::deque<std::vector<float>> pieces;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || ended_; });
                if (queue_.empty()) return;
                pieces.swap(queue_);
            }
            room_.notify_one();
            // Everything queued is taken at once, so that the outputs it completes are computed together.
            if (!failure_) {
                try {
                    for (const std::vector<float>& piece : pieces) state_.append(piece.data(), piece.size());
                    state_.advance(false);
                } catch (...) {
                    failure_ = std::current_exception();
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::vector<float>& piece : pieces) spare_.push_back(std::move(piece));
            pieces.clear();
        }
    }

    static constexpr size_t max_queued_pieces = 4;
    State& state_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::vector<float>> queue_;
    std::vector<std::vector<float>> spare_;
    bool ended_ = false;
    std::exception_ptr failure_;  // written by the worker, read after it has ended
    std::thread thread_;          // last, so that it starts once everything it uses exists
};

StreamingResampler::StreamingResampler(KernelSource source, int threads)
    : state_(std::make_unique<State>()), threaded_(threads > 1) {
    state_->requested = source;
    if (!threaded_) return;
    // The worker and its helpers share the cores the file may use; the decoder waits whenever it is ahead.
    const size_t cores = std::min(static_cast<size_t>(threads), static_cast<size_t>(usable_cores()));
    const size_t helpers = std::min<size_t>(cores, max_converting_threads) - 1;
    if (helpers > 0) helpers_ = std::make_unique<HelperThreads>(helpers);
    state_->helpers = helpers_.get();
}

StreamingResampler::~StreamingResampler() = default;

void StreamingResampler::start(uint32_t source_rate, uint64_t announced_frames) {
    worker_.reset();
    state_->start(source_rate, announced_frames);
    if (threaded_ && state_->converts()) worker_ = std::make_unique<Worker>(*state_);
}

void StreamingResampler::take(const float* mono, size_t count) {
    if (worker_ && count > 0) {
        worker_->push(mono, count);
        return;
    }
    state_->take(mono, count);
}

bool StreamingResampler::finish(std::vector<float>& out) {
    if (worker_) {
        const std::unique_ptr<Worker> worker = std::move(worker_);
        worker->drain();
    }
    return state_->finish(out);
}

bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out, KernelSource source) {
    const bool converts = source_rate != 0 && source_rate != target_rate && !in.empty();
    StreamingResampler resampler(
        converts && source == KernelSource::automatic ? automatic_kernel_source(in.size(), source_rate) : source);
    resampler.start(source_rate, in.size());
    resampler.take(in.data(), in.size());
    return resampler.finish(out);
}

}  // namespace kestrivo
