#include "audio/mp3_in_wav.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "audio/chunked_decode.h"
#include "audio/little_endian.h"
#include "audio/mp3_stream.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

bool read_whole(int fd, uint64_t offset, unsigned char* buffer, size_t bytes) {
    return read_at(fd, buffer, bytes, offset) == static_cast<long long>(bytes);
}

// Finds the first 'data' chunk after the 12-byte RIFF header of a file of `file_size` bytes; its
// payload is cut at the end of the file.
bool find_data_payload(int fd, uint64_t file_size, uint64_t& offset, uint64_t& size) {
    uint64_t h = 12;
    while (h + 8 <= file_size) {
        unsigned char header[8];
        if (!read_whole(fd, h, header, 8)) return false;
        const uint32_t chunk_size = le32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            offset = h + 8;
            const uint64_t left = file_size - offset;
            size = chunk_size < left ? chunk_size : left;
            return true;
        }
        h += 8 + static_cast<uint64_t>(chunk_size) + (chunk_size & 1u);
    }
    return false;
}

}  // namespace

bool decode_mp3_in_wav(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    const long long size_of_file = file_size(fd);
    unsigned char head[12];  // the RIFF header must at least be readable
    if (size_of_file <= 12 || !read_whole(fd, 0, head, sizeof head))
        return refuse(refusal, reason, DecodeRefusal::unreadable, "MP3-in-WAV: cannot read file");
    uint64_t offset = 0;
    uint64_t size = 0;
    if (!find_data_payload(fd, static_cast<uint64_t>(size_of_file), offset, size))
        return refuse(refusal, reason, DecodeRefusal::unreadable, "MP3-in-WAV: no data chunk");

    BufferedInput payload(fd, offset, size);  // outlives the decoder that reads it
    Mpg123Handle mh = new_quiet_float_decoder();
    uint32_t rate = 0;
    unsigned channels = 0;
    if (!mh || !open_mp3_input(mh.get(), payload) || !settle_mp3_format(mh.get(), rate, channels) || rate == 0 ||
        channels == 0)
        return refuse(refusal, reason, DecodeRefusal::unsupported, "MP3-in-WAV: MP3 decode failed");
    return decode_settled_mp3(std::move(mh), rate, channels, max_seconds, DecodeRefusal::unsupported,
                              "MP3-in-WAV: MP3 decode failed", audio, refusal, reason);
}

}  // namespace kestrivo
