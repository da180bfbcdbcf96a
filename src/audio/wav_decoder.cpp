#include "audio/wav_decoder.h"

#include <sndfile.h>

#include <memory>
#include <vector>

#include "audio/downmix.h"
#include "audio/source_limits.h"
#include "audio/wav_probe.h"

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

constexpr sf_count_t frames_per_read = 16384;

}  // namespace

bool decode_wav(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                std::string& reason) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        WavProbe probe = probe_wav(path);
        status = probe.status;
        reason = probe.reason;
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        status = "UNREADABLE";
        reason = "invalid header (0 channels or 0 Hz)";
        return false;
    }
    const uint32_t rate = static_cast<uint32_t>(info.samplerate);
    const unsigned channels = static_cast<unsigned>(info.channels);
    // The library checks the container's frame count against the file's length only when it can seek;
    // on a stream (a pipe) the count is the header's unchecked word, or a placeholder for "unknown".
    const bool announced_known = info.seekable != 0 && info.frames > 0 && info.frames < SF_COUNT_MAX;
    const uint64_t announced = announced_known ? static_cast<uint64_t>(info.frames) : 0;
    const uint64_t cap = frame_cap(rate, max_seconds);
    if (cap != 0 && cap < announced) {
        file.reset();
        report_too_long(status, reason, announced, rate, true, max_seconds);
        return false;
    }

    std::vector<float> mono;
    mono.reserve(announced);
    std::vector<float> chunk(static_cast<size_t>(frames_per_read) * channels, 0.0f);
    uint64_t total = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), frames_per_read);
        if (got <= 0) break;
        total += static_cast<uint64_t>(got);
        if (cap != 0 && total > cap) {
            file.reset();
            report_too_long(status, reason, total, rate, false, max_seconds);
            return false;
        }
        append_folded(chunk.data(), static_cast<size_t>(got), channels, mono);
        if (got < frames_per_read) break;
    }
    file.reset();
    if (mono.empty()) {
        status = "UNREADABLE";
        reason = "no audio frames (empty or unreadable data chunk)";
        return false;
    }
    audio.samples = std::move(mono);
    audio.sample_rate = rate;
    audio.channels = static_cast<uint16_t>(channels);
    status = "OK";
    reason.clear();
    return true;
}
