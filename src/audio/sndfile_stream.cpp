#include "audio/sndfile_stream.h"

#include <vector>

#include "audio/chunked_decode.h"
#include "audio/source_limits.h"

namespace kestrivo {

bool decode_sndfile_stream(SndfileHandle file, const SF_INFO& info, const SndfileDecodeRules& rules, double max_seconds,
                           DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    if (info.channels <= 0 || info.samplerate <= 0)
        return refuse(refusal, reason, DecodeRefusal::unreadable, rules.invalid_header_reason);
    if (!accept_source_rate(static_cast<uint64_t>(info.samplerate), refusal, reason)) return false;
    const uint32_t rate = static_cast<uint32_t>(info.samplerate);
    const unsigned channels = static_cast<unsigned>(info.channels);
    // The library checks the container's frame count against the file's length only when it can seek;
    // on a stream (a pipe) the count is the header's unchecked word, or a placeholder for "unknown".
    const bool announced_known = info.seekable != 0 && info.frames > 0 && info.frames < SF_COUNT_MAX;
    const uint64_t announced = announced_known ? static_cast<uint64_t>(info.frames) : 0;
    const uint64_t cap = frame_cap(rate, max_seconds);
    if (cap < announced) {
        file.reset();
        report_too_long(refusal, reason, announced, rate, true, max_seconds);
        return false;
    }

    FoldedOutput out(audio, rate, announced);
    auto read = [&](float* buffer, size_t frames) {
        return static_cast<long long>(sf_readf_float(file.get(), buffer, static_cast<sf_count_t>(frames)));
    };
    const ChunkLoopEnd end = decode_chunks(read, static_cast<size_t>(rules.frames_per_read), channels, cap, true, out);
    file.reset();
    if (end == ChunkLoopEnd::over_cap) {
        report_too_long(refusal, reason, 0, rate, false, max_seconds);
        return false;
    }
    return out.finish(channels, rules.no_frames_reason, refusal, reason);
}

}  // namespace kestrivo
