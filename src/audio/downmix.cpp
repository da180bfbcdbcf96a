#include "audio/downmix.h"

#include <emmintrin.h>

#include <algorithm>

#include "audio/decoded_audio.h"
#include "audio/source_limits.h"

namespace kestrivo {

namespace {

// Two frames at a time in SSE2 doubles, with the general rule's own operations in its order (0.0 plus
// the left sample, plus the right, times one half, rounded once), so the results are the same bits.
void fold_stereo(const float* in, size_t frames, float* out) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d half = _mm_set1_pd(0.5);
    size_t i = 0;
    for (; i + 2 <= frames; i += 2) {
        const __m128 pair = _mm_loadu_ps(in + 2 * i);                    // L0 R0 L1 R1
        const __m128d first = _mm_cvtps_pd(pair);                        // L0 R0
        const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));  // L1 R1
        const __m128d left = _mm_unpacklo_pd(first, second);
        const __m128d right = _mm_unpackhi_pd(first, second);
        const __m128d sum = _mm_add_pd(_mm_add_pd(zero, left), right);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(_mm_mul_pd(sum, half)));
    }
    for (; i < frames; ++i) {
        double s = 0.0;
        s += static_cast<double>(in[2 * i]);
        s += static_cast<double>(in[2 * i + 1]);
        out[i] = static_cast<float>(s * 0.5);
    }
}

}  // namespace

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
    if (channels == 2) {
        fold_stereo(interleaved, frames, out);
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
