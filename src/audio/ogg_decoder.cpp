#include "audio/ogg_decoder.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/chunked_decode.h"
#include "audio/ogg_pages.h"
#include "audio/source_limits.h"
#include "audio/whole_file_reader.h"

namespace {

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};
using VorbisHandle = std::unique_ptr<stb_vorbis, VorbisCloser>;

constexpr size_t frames_per_read = 8192;

}  // namespace

bool decode_ogg(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                std::string& reason) {
    std::vector<unsigned char> bytes;
    int64_t size = 0;
    if (!read_whole_file(path, bytes, size)) {
        if (size > max_in_memory_file_bytes)
            return refuse(status, reason, "UNSUPPORTED", "OGG file too large to decode in memory");
        return refuse(status, reason, "UNREADABLE", "cannot read file");
    }
    if (bytes.empty()) return refuse(status, reason, "UNREADABLE", "cannot read file");
    keep_intact_ogg_pages(bytes);

    int error = 0;
    VorbisHandle vorbis(stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr));
    if (!vorbis) return refuse(status, reason, "UNSUPPORTED", "not a decodable OGG Vorbis stream");

    const stb_vorbis_info info = stb_vorbis_get_info(vorbis.get());
    const int channels = info.channels;
    const int32_t rate = static_cast<int32_t>(info.sample_rate);
    if (channels <= 0 || rate <= 0) return refuse(status, reason, "UNREADABLE", "invalid OGG (0 channels/Hz)");

    const uint64_t cap = frame_cap(static_cast<uint32_t>(rate), max_seconds);
    const uint64_t length = stb_vorbis_stream_length_in_samples(vorbis.get());  // 0: not known
    if (cap != 0 && length != 0 && cap < length) {
        vorbis.reset();
        report_too_long(status, reason, length, static_cast<uint32_t>(rate), true, max_seconds);
        return false;
    }

    std::vector<float> mono;
    reserve_announced(mono, length);
    // A short read is not the end here: only a read of nothing is.
    auto read = [&](float* buffer, size_t frames) {
        return static_cast<long long>(stb_vorbis_get_samples_float_interleaved(
            vorbis.get(), channels, buffer, static_cast<int>(frames) * channels));
    };
    const ChunkLoopEnd end = decode_chunks(read, frames_per_read, static_cast<unsigned>(channels), cap, false, mono);
    vorbis.reset();
    bytes = std::vector<unsigned char>();
    if (end == ChunkLoopEnd::over_cap) {
        report_too_long(status, reason, 0, static_cast<uint32_t>(rate), false, max_seconds);
        return false;
    }
    return finish_decode(mono, static_cast<uint32_t>(rate), static_cast<unsigned>(channels), "invalid OGG (no frames)",
                         audio, status, reason);
}
