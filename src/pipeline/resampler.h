#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrivo {

// Windowed-sinc conversion of a mono signal from `source_rate` to 16 kHz: 32 zero crossings each side,
// 4-term Blackman-Harris window, cutoff at the lower Nyquist frequency, per-sample gain normalisation.

// Where the kernel values come from. Every source gives the filter's output to within 1e-6.
enum class KernelSource {
    automatic,    // the cheapest of the others for the rate and the length
    phase_table,  // one exact row per distinct phase; for rates whose ratio to 16000 has a small denominator
    phase_grid,   // rows on a fine grid of phases, interpolated cubically between them; for any rate
    direct,       // the filter's formula at every tap of every output
};

// The source `automatic` takes for a signal of `n_in` samples at a rate other than 0 and 16000.
KernelSource automatic_kernel_source(size_t n_in, uint32_t source_rate);

// Returns false (and leaves `out` empty) when the rate is 0, the input is empty or the output would be.
bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out,
                     KernelSource source = KernelSource::automatic);

// The same output, which replaces the samples. Above 16 kHz it is written into the samples' own buffer,
// whose pages past the output are given back, so the conversion needs no second buffer of its size.
// Returns false (and leaves the samples unchanged) on the same conditions.
bool resample_to_16k_in_place(std::vector<float>& samples, uint32_t source_rate,
                              KernelSource source = KernelSource::automatic);

}  // namespace kestrivo
