#include "audio/mp3_in_wav.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/chunked_decode.h"
#include "audio/little_endian.h"
#include "audio/mp3_stream.h"
#include "audio/source_limits.h"
#include "audio/whole_file_reader.h"

namespace {

// A byte range libmpg123 reads through its replaceable reader, like a file.
struct MemorySource {
    const unsigned char* data;
    size_t size;
    size_t position;
};

mpg123_ssize_t read_memory(void* handle, void* buffer, size_t bytes) {
    auto* source = static_cast<MemorySource*>(handle);
    const size_t left = source->size - source->position;
    const size_t n = bytes < left ? bytes : left;
    std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return static_cast<mpg123_ssize_t>(n);
}

off_t seek_memory(void* handle, off_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(source->position);
    else if (whence == SEEK_END) base = static_cast<int64_t>(source->size);
    else if (whence != SEEK_SET) return -1;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0 || target > static_cast<int64_t>(source->size)) return -1;
    source->position = static_cast<size_t>(target);
    return static_cast<off_t>(target);
}

// Finds the first 'data' chunk after the 12-byte RIFF header; its payload is cut at the end of the file.
bool find_data_payload(const std::vector<unsigned char>& file, size_t& offset, size_t& size) {
    uint64_t h = 12;
    while (h + 8 <= file.size()) {
        const uint32_t chunk_size = le32(file.data() + h + 4);
        if (std::memcmp(file.data() + h, "data", 4) == 0) {
            offset = static_cast<size_t>(h + 8);
            const size_t left = file.size() - offset;
            size = chunk_size < left ? chunk_size : left;
            return true;
        }
        h += 8 + static_cast<uint64_t>(chunk_size) + (chunk_size & 1u);
    }
    return false;
}

}  // namespace

bool decode_mp3_in_wav(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                       std::string& reason) {
    std::vector<unsigned char> file;
    int64_t file_size = 0;
    if (!read_whole_file(path, file, file_size)) {
        if (file_size > max_in_memory_file_bytes)
            return refuse(status, reason, "UNSUPPORTED", "MP3-in-WAV: file too large");
        return refuse(status, reason, "UNREADABLE", "MP3-in-WAV: cannot read file");
    }
    if (file.size() <= 12) return refuse(status, reason, "UNREADABLE", "MP3-in-WAV: cannot read file");
    size_t offset = 0;
    size_t size = 0;
    if (!find_data_payload(file, offset, size)) return refuse(status, reason, "UNREADABLE", "MP3-in-WAV: no data chunk");

    MemorySource source{file.data() + offset, size, 0};  // outlives the decoder that reads it
    Mpg123Handle mh = new_quiet_float_decoder();
    uint32_t rate = 0;
    unsigned channels = 0;
    std::vector<float> mono;
    if (mh && mpg123_replace_reader_handle(mh.get(), read_memory, seek_memory, nullptr) == MPG123_OK &&
        mpg123_open_handle(mh.get(), &source) == MPG123_OK && settle_mp3_format(mh.get(), rate, channels) &&
        rate != 0 && channels != 0) {
        reserve_announced(mono, mp3_expected_frames(mh.get()));
        decode_mp3_chunks(mh.get(), rate, channels, 0, mono);
    }
    mh.reset();
    file = std::vector<unsigned char>();
    if (mono.empty()) return refuse(status, reason, "UNSUPPORTED", "MP3-in-WAV: MP3 decode failed");

    const uint64_t cap = frame_cap(rate, max_seconds);
    const uint64_t frames = mono.size();
    if (cap != 0 && cap < frames) {
        report_too_long(status, reason, frames, rate, true, max_seconds);
        return false;
    }
    return finish_decode(mono, rate, channels, "MP3-in-WAV: MP3 decode failed", audio, status, reason);
}
