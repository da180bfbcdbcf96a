#include "audio/ogg_pages.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "audio/little_endian.h"

namespace {

constexpr size_t page_header_bytes = 27;  // up to and including the segment count
constexpr size_t checksum_offset = 22;

// OGG's CRC-32: polynomial 0x04C11DB7, not reflected, initial value 0, no final inversion.
const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// The page's checksum, computed with its checksum field read as zeros.
uint32_t page_checksum(const unsigned char* page, size_t length) {
    const auto& table = crc_table();
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = i >= checksum_offset && i < checksum_offset + 4 ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

// Length of the complete page at `p` (n bytes available), or 0 when it is cut off.
size_t page_length(const unsigned char* p, size_t n) {
    if (n < page_header_bytes) return 0;
    const size_t segments = p[26];
    if (n < page_header_bytes + segments) return 0;
    size_t length = page_header_bytes + segments;
    for (size_t i = 0; i < segments; ++i) length += p[page_header_bytes + i];
    return length <= n ? length : 0;
}

}  // namespace

void keep_intact_ogg_pages(std::vector<unsigned char>& bytes) {
    const size_t n = bytes.size();
    unsigned char* data = bytes.data();
    size_t read = 0;
    size_t write = 0;
    while (read + page_header_bytes <= n) {
        if (std::memcmp(data + read, "OggS", 4) != 0) {
            ++read;
            continue;
        }
        const size_t length = page_length(data + read, n - read);
        if (length != 0 && page_checksum(data + read, length) == le32(data + read + checksum_offset)) {
            std::memmove(data + write, data + read, length);
            write += length;
            read += length;
        } else {
            ++read;  // look for the next capture pattern
        }
    }
    bytes.resize(write);
}
