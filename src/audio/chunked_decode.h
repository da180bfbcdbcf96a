#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode_refusal.h"
#include "audio/decoded_audio.h"
#include "audio/downmix.h"

namespace kestrivo {

// Where a decoder puts its frames: folded to mono, checked, and kept in the record or handed to its
// sink as they come.
class FoldedOutput {
public:
    // `announced_frames` (0 when unknown) reserves room, never past the frame budget: it is the
    // container's word, not yet backed by data, and a damaged header must not allocate gigabytes.
    FoldedOutput(DecodedAudio& audio, uint32_t sample_rate, uint64_t announced_frames);

    // Folds `frames` interleaved frames of `channels` channels and passes them on.
    void append(const float* interleaved, size_t frames, unsigned channels);
    bool empty() const { return frames_ == 0; }

    // Ends the decode: no whole frame gives UNREADABLE with `no_frames_reason`, and so does a NaN or an
    // infinity anywhere (no later stage can make sense of one); otherwise completes the record.
    bool finish(unsigned channels, const char* no_frames_reason, DecodeRefusal& refusal, std::string& reason);

private:
    static constexpr size_t min_piece_frames = 8192;
    void pass_piece();

    DecodedAudio& audio_;
    uint32_t sample_rate_;
    std::vector<float> piece_;  // folded frames not yet handed to the sink
    uint64_t frames_ = 0;
    bool finite_ = true;
};

// How a chunked decode loop ended.
enum class ChunkLoopEnd { finished, over_cap };

// The decode loop the streamed decoders share: `read(buffer, frames)` delivers up to `frames` interleaved
// frames and returns how many it delivered (0 or less at the end). Every chunk is folded into `out` as
// it arrives, so the interleaved source is never held whole. The loop stops at a read of 0 frames, at a
// short read when `stop_on_short` is set, or as soon as the running total exceeds `cap` (frame_cap).
template <class Read>
ChunkLoopEnd decode_chunks(Read&& read, size_t frames_per_read, unsigned channels, uint64_t cap, bool stop_on_short,
                           FoldedOutput& out) {
    std::vector<float> chunk(frames_per_read * channels, 0.0f);
    uint64_t total = 0;
    for (;;) {
        const long long got = read(chunk.data(), frames_per_read);
        if (got <= 0) return ChunkLoopEnd::finished;
        const size_t frames = static_cast<size_t>(got) < frames_per_read ? static_cast<size_t>(got) : frames_per_read;
        total += frames;
        if (total > cap) return ChunkLoopEnd::over_cap;
        out.append(chunk.data(), frames, channels);
        if (stop_on_short && frames < frames_per_read) return ChunkLoopEnd::finished;
    }
}

// Sets a refusal and its reason; returns false for the caller to pass on.
bool refuse(DecodeRefusal& refusal, std::string& reason, DecodeRefusal why, const char* reason_text);

}  // namespace kestrivo
