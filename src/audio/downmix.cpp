#include "audio/downmix.h"

#include "audio/decoded_audio.h"

void append_folded(const float* interleaved, size_t frames, unsigned channels, std::vector<float>& mono) {
    const size_t base = mono.size();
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
