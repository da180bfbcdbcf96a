#pragma once
#include <cstdint>
#include <vector>

// Windowed-sinc conversion of a mono signal from `source_rate` to 16 kHz: 32 zero crossings each side,
// 4-term Blackman-Harris window, cutoff at the lower Nyquist frequency, per-sample gain normalisation.
// Returns false (and leaves `out` empty) when the rate is 0, the input is empty or the output would be.
bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out);
