#include "audio/downmix.h"

#include <algorithm>

#include "audio/decoded_audio.h"
#include "audio/source_limits.h"

namespace kestrivo {

void append_folded(const float* interleaved, size_t frames, unsigned channels, std::vector<float>& mono) {
    const size_t base = mono.size();
    // Grow by doubling, but never reserve past the frame budget no decode may exceed.
    if (base + frames > mono.capacity())
        mono.reserve(std::max(base + frames, std::min(2 * mono.capacity(), static_cast<size_t>(max_source_frames))));
    mono.resize(base + frames);
    float* out = mono.data() + base;
    if (channels == 1) {
        for (size_t i = 0; i < frames; ++i) out[i] = interleaved[i];
        return;
    }
    const double r = 1.0 / static_cast<double>(channels);
    for (size_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + i * channels;
        double s = 0.0;
        for (unsigned c = 0; c < channels; ++c) s += static_cast<double>(frame[c]);
        out[i] = static_cast<float>(s * r);
    }
}

void downmix_to_mono(const float* interleaved, size_t frames, unsigned channels, DecodedAudio& audio) {
    audio.samples.clear();
    append_folded(interleaved, frames, channels, audio.samples);
}

}  // namespace kestrivo
