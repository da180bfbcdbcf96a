#include "audio/ffmpeg/ffmpeg_samples.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstddef>
#include <cstdint>

namespace kestrivo {

namespace {

// Copies one channel into every `channels`-th place of `out`, each sample as (value - offset) * scale.
template <class Sample>
void spread(const uint8_t* data, size_t step, size_t frames, double offset, double scale, size_t channels, float* out) {
    const auto* in = reinterpret_cast<const Sample*>(data);
    for (size_t i = 0; i < frames; ++i)
        out[i * channels] = static_cast<float>((static_cast<double>(in[i * step]) - offset) * scale);
}

template <>
void spread<float>(const uint8_t* data, size_t step, size_t frames, double, double, size_t channels, float* out) {
    const auto* in = reinterpret_cast<const float*>(data);
    for (size_t i = 0; i < frames; ++i) out[i * channels] = in[i * step];
}

}  // namespace

bool frame_as_interleaved_float(const AVFrame& frame, std::vector<float>& out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const size_t channels = static_cast<size_t>(frame.ch_layout.nb_channels);
    const size_t frames = static_cast<size_t>(frame.nb_samples);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    out.resize(frames * channels);
    for (size_t c = 0; c < channels; ++c) {
        // A planar frame holds each channel apart; a packed one interleaves them in its first plane.
        const size_t bytes = static_cast<size_t>(av_get_bytes_per_sample(format));
        const uint8_t* data = planar ? frame.extended_data[c] : frame.extended_data[0] + c * bytes;
        const size_t step = planar ? 1 : channels;
        float* to = out.data() + c;
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8: spread<uint8_t>(data, step, frames, 128.0, 1.0 / 128, channels, to); break;
            case AV_SAMPLE_FMT_S16: spread<int16_t>(data, step, frames, 0.0, 1.0 / 32768, channels, to); break;
            case AV_SAMPLE_FMT_S32: spread<int32_t>(data, step, frames, 0.0, 1.0 / 2147483648.0, channels, to); break;
            case AV_SAMPLE_FMT_S64:
                spread<int64_t>(data, step, frames, 0.0, 1.0 / 9223372036854775808.0, channels, to);
                break;
            case AV_SAMPLE_FMT_FLT: spread<float>(data, step, frames, 0.0, 1.0, channels, to); break;
            case AV_SAMPLE_FMT_DBL: spread<double>(data, step, frames, 0.0, 1.0, channels, to); break;
            default: return false;
        }
    }
    return true;
}

}  // namespace kestrivo
