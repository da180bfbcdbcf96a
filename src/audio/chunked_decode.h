#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode_refusal.h"
#include "audio/decoded_audio.h"
#include "audio/downmix.h"

namespace kestrivo {

// How a chunked decode loop ended.
enum class ChunkLoopEnd { finished, over_cap };

// The decode loop the streamed decoders share: `read(buffer, frames)` delivers up to `frames` interleaved
// frames and returns how many it delivered (0 or less at the end). Every chunk is folded into `mono` as
// it arrives, so the interleaved source is never held whole. The loop stops at a read of 0 frames, at a
// short read when `stop_on_short` is set, or as soon as the running total exceeds `cap` (frame_cap).
template <class Read>
ChunkLoopEnd decode_chunks(Read&& read, size_t frames_per_read, unsigned channels, uint64_t cap, bool stop_on_short,
                           std::vector<float>& mono) {
    std::vector<float> chunk(frames_per_read * channels, 0.0f);
    uint64_t total = 0;
    for (;;) {
        const long long got = read(chunk.data(), frames_per_read);
        if (got <= 0) return ChunkLoopEnd::finished;
        const size_t frames = static_cast<size_t>(got) < frames_per_read ? static_cast<size_t>(got) : frames_per_read;
        total += frames;
        if (total > cap) return ChunkLoopEnd::over_cap;
        append_folded(chunk.data(), frames, channels, mono);
        if (stop_on_short && frames < frames_per_read) return ChunkLoopEnd::finished;
    }
}

// Reserves room for the frames a container announces. The count is the container's word, not yet
// backed by data: a damaged header must not allocate gigabytes, so a larger count grows as decoded.
void reserve_announced(std::vector<float>& mono, uint64_t announced_frames);

// Ends a decode: no whole frame gives UNREADABLE with `no_frames_reason`, and so does a NaN or an
// infinity anywhere (no later stage can make sense of one); otherwise fills the record.
bool finish_decode(std::vector<float>& mono, uint32_t sample_rate, unsigned channels, const char* no_frames_reason,
                   DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

// Sets a refusal and its reason; returns false for the caller to pass on.
bool refuse(DecodeRefusal& refusal, std::string& reason, DecodeRefusal why, const char* reason_text);

}  // namespace kestrivo
