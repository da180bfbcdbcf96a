#include "pipeline/windowing.h"

#include <algorithm>
#include <cmath>

namespace kestrivo {

FramePlan plan_windows(uint64_t n, uint64_t W, uint64_t H) {
    FramePlan plan;
    plan.length = W;
    if (W >= n) {
        plan.starts.push_back(0);
        plan.tile = true;
        return plan;
    }
    for (uint64_t start = 0; start + W <= n; start += H) plan.starts.push_back(start);
    if (plan.starts.back() != n - W) plan.starts.push_back(n - W);
    return plan;
}

std::vector<Segment> plan_segments(uint64_t n, uint64_t L, uint64_t Lmin, uint64_t M) {
    std::vector<Segment> segments;
    if (L >= n) {
        segments.push_back({0, n});
        return segments;
    }
    uint64_t end = 0;
    while (end + L <= n) {
        segments.push_back({end, L});
        end += L;
    }
    uint64_t tail = n - end;
    if (tail > 0 && tail >= std::max(Lmin, M)) segments.push_back({end, tail});
    return segments;
}

void copy_window(const std::vector<float>& signal, const FramePlan& plan, size_t k, float* window) {
    if (plan.tile) {
        const size_t n = signal.size();
        for (size_t i = 0; i < plan.length; ++i) window[i] = signal[i % n];
    } else {
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(plan.starts[k]), plan.length, window);
    }
}

std::vector<float> extract_window(const std::vector<float>& signal, const FramePlan& plan, size_t k) {
    std::vector<float> window(plan.length);
    copy_window(signal, plan, k, window.data());
    return window;
}

void normalize_window(std::vector<float>& window, float eps) { normalize_window(std::span<float>(window), eps); }

void normalize_window(std::span<float> window, float eps) {
    const size_t n = window.size();
    if (n == 0) return;
    double sum = 0.0;
    for (float x : window) sum += static_cast<double>(x);
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (float x : window) {
        const double d = static_cast<double>(x) - mean;
        squares += d * d;
    }
    const double var = squares / static_cast<double>(n);
    const float s = static_cast<float>(var) + eps;
    const float inv = 1.0f / std::sqrt(s);
    const float mean_f = static_cast<float>(mean);
    for (float& x : window) x = (x - mean_f) * inv;
}

WindowStats normalized_window_stats(std::vector<float> window, float eps) {
    WindowStats stats;
    if (window.empty()) return stats;
    normalize_window(window, eps);
    const double n = static_cast<double>(window.size());
    double sum = 0.0;
    for (float x : window) sum += x;
    stats.mean = sum / n;
    double squares = 0.0;
    for (float x : window) {
        const double d = x - stats.mean;
        squares += d * d;
    }
    stats.std = std::sqrt(squares / n);
    return stats;
}

}  // namespace kestrivo
