#include "audio/chunked_decode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/source_limits.h"
#include "platform/memory_hints.h"

namespace kestrivo {

void reserve_announced(std::vector<float>& mono, uint64_t announced_frames) {
    mono.reserve(static_cast<size_t>(std::min(announced_frames, max_source_frames)));
    advise_large_buffer(mono.data(), mono.capacity() * sizeof(float));
}

bool finish_decode(std::vector<float>& mono, uint32_t sample_rate, unsigned channels, const char* no_frames_reason,
                   DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    if (mono.empty()) return refuse(refusal, reason, DecodeRefusal::unreadable, no_frames_reason);
    // Folding carries a NaN or an infinity of any channel into the mono sample, so one scan finds them.
    if (!std::all_of(mono.begin(), mono.end(), [](float s) { return std::isfinite(s); }))
        return refuse(refusal, reason, DecodeRefusal::unreadable, "non-finite samples (NaN or infinity) in the audio");
    audio.samples = std::move(mono);
    audio.sample_rate = sample_rate;
    audio.channels = static_cast<uint16_t>(channels);
    reason.clear();
    return true;
}

bool refuse(DecodeRefusal& refusal, std::string& reason, DecodeRefusal why, const char* reason_text) {
    refusal = why;
    reason = reason_text;
    return false;
}

}  // namespace kestrivo
