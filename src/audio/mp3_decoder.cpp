#include "audio/mp3_decoder.h"

#include <utility>

#include "audio/chunked_decode.h"
#include "audio/mp3_stream.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

bool decode_mp3(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    const long long size = file_size(fd);
    BufferedInput whole(fd, 0, size > 0 ? static_cast<uint64_t>(size) : 0);  // outlives the decoder
    Mpg123Handle mh = new_quiet_float_decoder();
    uint32_t rate = 0;
    unsigned channels = 0;
    if (!mh || !open_mp3_input(mh.get(), whole) || !settle_mp3_format(mh.get(), rate, channels))
        return refuse(refusal, reason, DecodeRefusal::unreadable, "not a decodable MP3 stream");
    if (rate == 0 || channels == 0)
        return refuse(refusal, reason, DecodeRefusal::unreadable, "invalid MP3 (0 channels or 0 Hz)");
    return decode_settled_mp3(std::move(mh), rate, channels, max_seconds, DecodeRefusal::unreadable,
                              "MP3 decoded to no frames", audio, refusal, reason);
}

}  // namespace kestrivo
