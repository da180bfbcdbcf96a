#pragma once
// Rounds of child runs side by side: each program's times and peak memory, and their medians.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "child_run.h"

namespace bench_support {

inline int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Per-round ratios a[i] / b[i] of two series measured in the same rounds.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
    return r;
}

// Times of one program over the rounds, and its largest peak memory.
struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<double> sys;
    long peak_kib = 0;
    bool ok = true;
    void add(const ChildRun& run) {
        ok = ok && run.exit_code == 0;
        seconds.push_back(run.seconds);
        cpu.push_back(run.cpu_seconds);
        sys.push_back(run.sys_seconds);
        peak_kib = std::max(peak_kib, run.peak_kib);
    }
};

}  // namespace bench_support
