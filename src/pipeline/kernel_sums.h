#pragma once
#include <cstddef>
#include <vector>

namespace kestrivo {

// The resampler's inner loops over double kernel values, built three times: for AVX-512, for AVX2 with
// FMA and for any x86-64. `kernel_sums` picks the widest this processor runs, once.
struct KernelSums {
    // Sum of x[m] * k[m] for m < n, in double.
    double (*dot)(const float* x, const double* k, size_t n);
    // Four sums with the same kernel values over four runs of samples: sums[o] = sum of x[o][m] * k[m].
    void (*dot4)(const float* const x[4], const double* k, size_t n, double sums[4]);
    // A row mixed from four rows `stride` apart: out[m] = sum over q of mix[q] * k[q * stride + m], m < n.
    void (*blend4)(const double* k, size_t stride, const double mix[4], size_t n, double* out);
    const char* name;
};

// Every build this processor runs, the portable one first and the widest last.
const std::vector<const KernelSums*>& runnable_kernel_sums();

// The widest of them.
const KernelSums& kernel_sums();

}  // namespace kestrivo
