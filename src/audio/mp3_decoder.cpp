#include "audio/mp3_decoder.h"

#include <vector>

#include "audio/chunked_decode.h"
#include "audio/mp3_stream.h"
#include "audio/source_limits.h"

bool decode_mp3(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                std::string& reason) {
    Mpg123Handle mh = new_quiet_float_decoder();
    uint32_t rate = 0;
    unsigned channels = 0;
    if (!mh || mpg123_open(mh.get(), path.c_str()) != MPG123_OK || !settle_mp3_format(mh.get(), rate, channels))
        return refuse(status, reason, "UNREADABLE", "not a decodable MP3 stream");
    if (rate == 0 || channels == 0) return refuse(status, reason, "UNREADABLE", "invalid MP3 (0 channels or 0 Hz)");

    const uint64_t cap = frame_cap(rate, max_seconds);
    std::vector<float> mono;
    const uint64_t expected = mp3_expected_frames(mh.get());
    reserve_announced(mono, cap != 0 && cap < expected ? cap : expected);
    const ChunkLoopEnd end = decode_mp3_chunks(mh.get(), rate, channels, cap, mono);
    mh.reset();
    if (end == ChunkLoopEnd::over_cap) {
        report_too_long(status, reason, 0, rate, false, max_seconds);
        return false;
    }
    return finish_decode(mono, rate, channels, "MP3 decoded to no frames", audio, status, reason);
}
