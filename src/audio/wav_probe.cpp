#include "audio/wav_probe.h"

#include <cstdio>
#include <cstring>

#include "audio/little_endian.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// Reads the open file at a position of its own, whatever the descriptor's offset.
struct ChunkReader {
    int fd;
    uint64_t offset;

    bool read(unsigned char* buffer, size_t bytes) {
        while (bytes > 0) {
            const long long got = read_at(fd, buffer, bytes, offset);
            if (got <= 0) return false;
            buffer += got;
            bytes -= static_cast<size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }
    void skip(uint64_t bytes) { offset += bytes; }
};

// Walks the chunks after the 12-byte header until the first 'data' chunk or the end.
void walk_chunks(ChunkReader& in, WavProbe& probe) {
    for (;;) {
        unsigned char header[8];
        if (!in.read(header, 8)) return;
        const uint32_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[16] = {};
            if (!in.read(fmt, size < 16 ? size : 16)) return;
            probe.format_tag = le16(fmt);
            probe.channels = le16(fmt + 2);
            probe.sample_rate = le32(fmt + 4);
            probe.bits_per_sample = le16(fmt + 14);
            probe.fmt_read = true;
            if (size > 16) in.skip(size - 16);
            in.skip(size & 1);
        } else if (std::memcmp(header, "data", 4) == 0) {
            probe.data_size = size;
            probe.data_found = true;
            return;
        } else {
            in.skip(static_cast<uint64_t>(size) + (size & 1));
        }
    }
}

}  // namespace

const char* format_tag_name(uint16_t tag) {
    switch (tag) {
        case 0x0001: return "PCM";
        case 0x0002: return "MS-ADPCM";
        case 0x0003: return "IEEE float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA/DVI-ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0045: return "G.726 ADPCM";
        case 0x0055: return "MP3";
        case 0xFFFE: return "WAVE_FORMAT_EXTENSIBLE";
        default: return "unknown codec";
    }
}

WavProbe probe_wav(int fd) {
    WavProbe probe;
    ChunkReader in{fd, 0};
    unsigned char head[12];
    if (!in.read(head, 12)) {
        probe.reason = "file too small to be a WAV";
        return probe;
    }
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        probe.reason = "not a RIFF/WAVE container";
        return probe;
    }
    walk_chunks(in, probe);

    char text[160];
    if (probe.fmt_read && probe.data_found) {
        probe.refusal = DecodeRefusal::unsupported;
        std::snprintf(text, sizeof text, "format 0x%04X (%s), %u ch, %u Hz, %u-bit, data %u bytes", probe.format_tag,
                      format_tag_name(probe.format_tag), static_cast<unsigned>(probe.channels), probe.sample_rate,
                      static_cast<unsigned>(probe.bits_per_sample), probe.data_size);
        probe.reason = text;
    } else if (probe.fmt_read) {
        std::snprintf(text, sizeof text, "format 0x%04X (%s), %u ch, %u Hz, %u-bit, but no 'data' chunk",
                      probe.format_tag, format_tag_name(probe.format_tag), static_cast<unsigned>(probe.channels),
                      probe.sample_rate, static_cast<unsigned>(probe.bits_per_sample));
        probe.reason = text;
    } else {
        probe.reason = "no 'fmt ' chunk";
    }
    return probe;
}

}  // namespace kestrivo
