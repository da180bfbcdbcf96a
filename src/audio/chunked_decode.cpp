#include "audio/chunked_decode.h"

#include <utility>

#include "platform/memory_hints.h"

namespace {

constexpr uint64_t max_reserved_frames = uint64_t{1} << 28;  // 1 GiB of floats

}  // namespace

void reserve_announced(std::vector<float>& mono, uint64_t announced_frames) {
    mono.reserve(static_cast<size_t>(announced_frames < max_reserved_frames ? announced_frames : max_reserved_frames));
    advise_large_buffer(mono.data(), mono.capacity() * sizeof(float));
}

bool finish_decode(std::vector<float>& mono, uint32_t sample_rate, unsigned channels, const char* no_frames_reason,
                   DecodedAudio& audio, std::string& status, std::string& reason) {
    if (mono.empty()) return refuse(status, reason, "UNREADABLE", no_frames_reason);
    audio.samples = std::move(mono);
    audio.sample_rate = sample_rate;
    audio.channels = static_cast<uint16_t>(channels);
    status = "OK";
    reason.clear();
    return true;
}

bool refuse(std::string& status, std::string& reason, const char* status_word, const char* reason_text) {
    status = status_word;
    reason = reason_text;
    return false;
}
