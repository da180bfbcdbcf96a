#include "audio/ffmpeg/ogg_links.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace kestrivo {

namespace {

constexpr size_t header_bytes = 27;  // capture pattern to segment count
constexpr unsigned char beginning_of_stream = 0x02;

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, most significant bit first, from 0.
uint32_t page_crc(const unsigned char* bytes, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xff];
    return crc;
}

uint32_t little_endian_32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool read_exactly(BufferedInput& input, unsigned char* buffer, size_t bytes) {
    return input.read(buffer, bytes) == static_cast<long long>(bytes);
}

// Moves to the next capture pattern after `from`; false at the end of the input.
bool resync(BufferedInput& input, uint64_t from) {
    unsigned char window[1 << 16];
    for (uint64_t at = from;;) {
        if (input.seek(static_cast<long long>(at), SEEK_SET) < 0) return false;
        const long long got = input.read(window, sizeof window);
        if (got < 4) return false;
        const unsigned char* end = window + got;
        static const unsigned char capture[] = {'O', 'g', 'g', 'S'};
        const unsigned char* found = std::search(static_cast<const unsigned char*>(window), end, capture, capture + 4);
        if (found != end) return input.seek(static_cast<long long>(at + (found - window)), SEEK_SET) >= 0;
        at += static_cast<uint64_t>(got) - 3;
    }
}

}  // namespace

std::vector<uint64_t> ogg_link_starts(BufferedInput& input) {
    std::vector<uint64_t> starts{0};
    bool previous_began = true;  // the first link's own beginning pages may come one after another
    std::vector<unsigned char> page;
    for (uint64_t at = 0; input.seek(static_cast<long long>(at), SEEK_SET) >= 0;) {
        unsigned char header[header_bytes + 255];
        if (!read_exactly(input, header, header_bytes)) break;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
            if (!resync(input, at + 1)) break;
            at = input.position();
            continue;
        }
        const size_t segments = header[26];
        if (!read_exactly(input, header + header_bytes, segments)) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += header[header_bytes + i];
        const size_t size = header_bytes + segments + body;
        const bool begins = (header[5] & beginning_of_stream) != 0;
        if (begins && !previous_began) {
            page.assign(header, header + header_bytes + segments);
            page.resize(size);
            if (!read_exactly(input, page.data() + header_bytes + segments, body)) break;
            const uint32_t stated = little_endian_32(page.data() + 22);
            std::memset(page.data() + 22, 0, 4);
            if (page_crc(page.data(), page.size()) != stated) {
                // Not a page after all (or a damaged one): look for the next from inside it.
                if (!resync(input, at + 1)) break;
                at = input.position();
                continue;
            }
            starts.push_back(at);
        }
        previous_began = begins;
        at += size;
    }
    return starts;
}

}  // namespace kestrivo
