#pragma once
#include <cstddef>
#include <vector>

namespace kestrivo {

// Folds interleaved frames to mono and appends them to `mono`: each output is the channel sum in
// double times the reciprocal of the channel count, rounded to float once. Folding chunk by chunk
// gives exactly the same values as folding everything at the end.
void append_folded(const float* interleaved, size_t frames, unsigned channels, std::vector<float>& mono);

struct DecodedAudio;

// Resizes audio.samples to `frames` and fills it from interleaved samples. The caller sets the rate
// and channel count.
void downmix_to_mono(const float* interleaved, size_t frames, unsigned channels, DecodedAudio& audio);

}  // namespace kestrivo
