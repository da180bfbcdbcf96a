#include "audio/chunked_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/source_limits.h"
#include "platform/memory_hints.h"

namespace kestrivo {

namespace {

// A float is a NaN or an infinity exactly when its exponent bits are all set: tested four samples at
// a time, with no early exit.
bool all_finite(const float* samples, size_t count) {
    using Lanes = uint32_t __attribute__((vector_size(16)));
    constexpr uint32_t exponent = 0x7f800000u;
    Lanes seen = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        seen |= reinterpret_cast<Lanes>((bits & exponent) == exponent);
    }
    uint32_t any = seen[0] | seen[1] | seen[2] | seen[3];
    for (; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        any |= static_cast<uint32_t>((bits & exponent) == exponent);
    }
    return any == 0;
}

}  // namespace

FoldedOutput::FoldedOutput(DecodedAudio& audio, uint32_t sample_rate, uint64_t announced_frames)
    : audio_(audio), sample_rate_(sample_rate) {
    audio_.samples.clear();
    audio_.frames = 0;
    const uint64_t room = std::min(announced_frames, max_source_frames);
    if (audio_.sink) {
        audio_.sink->start(sample_rate, room);
        return;
    }
    audio_.samples.reserve(static_cast<size_t>(room));
    advise_large_buffer(audio_.samples.data(), audio_.samples.capacity() * sizeof(float));
}

void FoldedOutput::append(const float* interleaved, size_t frames, unsigned channels) {
    if (frames == 0 || !finite_) return;
    frames_ += frames;
    // Folding carries a NaN or an infinity of any channel into the mono sample, so the folded piece tells.
    if (!audio_.sink) {
        const size_t base = audio_.samples.size();
        append_folded(interleaved, frames, channels, audio_.samples);
        finite_ = all_finite(audio_.samples.data() + base, frames);
        return;
    }
    // Pieces go on once they are large: some libraries deliver a packet (a thousand frames) at a time,
    // and handing each on would cost more than converting it.
    const size_t base = piece_.size();
    append_folded(interleaved, frames, channels, piece_);
    finite_ = all_finite(piece_.data() + base, frames);
    if (finite_ && piece_.size() >= min_piece_frames) pass_piece();
}

void FoldedOutput::pass_piece() {
    if (!piece_.empty()) audio_.sink->take(piece_.data(), piece_.size());
    piece_.clear();
}

bool FoldedOutput::finish(unsigned channels, const char* no_frames_reason, DecodeRefusal& refusal,
                          std::string& reason) {
    if (frames_ == 0) return refuse(refusal, reason, DecodeRefusal::unreadable, no_frames_reason);
    if (!finite_)
        return refuse(refusal, reason, DecodeRefusal::unreadable, "non-finite samples (NaN or infinity) in the audio");
    if (audio_.sink) pass_piece();
    audio_.frames = frames_;
    audio_.sample_rate = sample_rate_;
    audio_.channels = static_cast<uint16_t>(channels);
    reason.clear();
    return true;
}

bool refuse(DecodeRefusal& refusal, std::string& reason, DecodeRefusal why, const char* reason_text) {
    refusal = why;
    reason = reason_text;
    return false;
}

}  // namespace kestrivo
