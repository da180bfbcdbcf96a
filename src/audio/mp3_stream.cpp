#include "audio/mp3_stream.h"

#include <vector>

#include "audio/chunked_decode.h"
#include "audio/source_limits.h"

namespace kestrivo {

namespace {

constexpr size_t frames_per_read = 8192;

// Frames the stream is expected to hold (from its Xing/Info header or its size), 0 when unknown.
uint64_t mp3_expected_frames(mpg123_handle* mh) {
    const off_t length = mpg123_length(mh);
    return length > 0 ? static_cast<uint64_t>(length) : 0;
}

ChunkLoopEnd decode_mp3_chunks(mpg123_handle* mh, uint32_t rate, unsigned channels, uint64_t cap, FoldedOutput& out) {
    const size_t frame_bytes = sizeof(float) * channels;
    auto read = [&](float* buffer, size_t frames) -> long long {
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(mh, buffer, frames * frame_bytes, &done);
            if (result == MPG123_NEW_FORMAT && done == 0) {
                // The output format was fixed when the stream was opened; anything else ends the stream.
                long now_rate = 0;
                int now_channels = 0;
                int encoding = 0;
                if (mpg123_getformat(mh, &now_rate, &now_channels, &encoding) != MPG123_OK ||
                    now_rate != static_cast<long>(rate) || now_channels != static_cast<int>(channels) ||
                    encoding != MPG123_ENC_FLOAT_32)
                    return 0;
                continue;
            }
            // A damaged stream ends with an error code; whatever was decoded before it counts.
            return static_cast<long long>(done / frame_bytes);
        }
    };
    return decode_chunks(read, frames_per_read, channels, cap, true, out);
}

mpg123_ssize_t read_input(void* handle, void* buffer, size_t bytes) {
    return static_cast<mpg123_ssize_t>(static_cast<BufferedInput*>(handle)->read(buffer, bytes));
}

off_t seek_input(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<BufferedInput*>(handle)->seek(offset, whence));
}

}  // namespace

bool open_mp3_input(mpg123_handle* mh, BufferedInput& input) {
    return mpg123_replace_reader_handle(mh, read_input, seek_input, nullptr) == MPG123_OK &&
           mpg123_open_handle(mh, &input) == MPG123_OK;
}

Mpg123Handle new_quiet_float_decoder() {
    Mpg123Handle mh(mpg123_new(nullptr, nullptr));
    if (!mh) return nullptr;
    if (mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK) return nullptr;
    if (mpg123_format_none(mh.get()) != MPG123_OK) return nullptr;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return nullptr;
    return mh;
}

bool settle_mp3_format(mpg123_handle* mh, uint32_t& rate, unsigned& channels) {
    long found_rate = 0;
    int found_channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &found_rate, &found_channels, &encoding) != MPG123_OK) return false;
    rate = found_rate > 0 ? static_cast<uint32_t>(found_rate) : 0;
    channels = found_channels > 0 ? static_cast<unsigned>(found_channels) : 0;
    if (rate == 0 || channels == 0) return true;  // the caller refuses such a stream
    return mpg123_format_none(mh) == MPG123_OK &&
           mpg123_format(mh, found_rate, found_channels, MPG123_ENC_FLOAT_32) == MPG123_OK;
}

bool decode_settled_mp3(Mpg123Handle mh, uint32_t rate, unsigned channels, double max_seconds,
                        DecodeRefusal no_frames_refusal, const char* no_frames_reason, DecodedAudio& audio,
                        DecodeRefusal& refusal, std::string& reason) {
    if (!accept_source_rate(rate, refusal, reason)) return false;
    const uint64_t cap = frame_cap(rate, max_seconds);
    const uint64_t expected = mp3_expected_frames(mh.get());
    FoldedOutput out(audio, rate, cap < expected ? cap : expected);
    const ChunkLoopEnd end = decode_mp3_chunks(mh.get(), rate, channels, cap, out);
    mh.reset();
    if (end == ChunkLoopEnd::over_cap) {
        report_too_long(refusal, reason, 0, rate, false, max_seconds);
        return false;
    }
    if (out.empty()) return refuse(refusal, reason, no_frames_refusal, no_frames_reason);
    return out.finish(channels, no_frames_reason, refusal, reason);
}

}  // namespace kestrivo
