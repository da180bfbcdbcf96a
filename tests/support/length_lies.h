#pragma once
// A file's stated length rewritten in place, as a file that lies about its length would state it: the
// last Ogg page's granule position (its checksum resealed, so every reader takes the page), Matroska's
// Duration element (no CRC element guards it when the muxer writes none).
#include <cstdint>
#include <cstring>
#include <string>

namespace test_support {

// Ogg's page checksum, from its definition: CRC-32 with the polynomial 0x04c11db7, most significant bit
// first, starting at 0, over the page with its checksum field zero.
inline uint32_t ogg_page_crc(const unsigned char* page, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Sets the granule position of the file's last page to `granule` and reseals its checksum; false when
// the bytes hold no complete page.
inline bool restate_last_ogg_granule(std::string& bytes, uint64_t granule) {
    size_t last = std::string::npos;
    for (size_t at = bytes.find("OggS"); at != std::string::npos && at + 27 <= bytes.size();) {
        const auto* page = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const size_t segments = page[26];
        if (at + 27 + segments > bytes.size()) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += page[27 + i];
        const size_t end = at + 27 + segments + body;
        if (end > bytes.size()) break;
        last = at;
        at = end;
    }
    if (last == std::string::npos) return false;
    auto* page = reinterpret_cast<unsigned char*>(bytes.data() + last);
    for (int i = 0; i < 8; ++i) page[6 + i] = static_cast<unsigned char>(granule >> (8 * i));
    std::memset(page + 22, 0, 4);
    size_t size = 27 + page[26];
    for (size_t i = 0; i < page[26]; ++i) size += page[27 + i];
    const uint32_t crc = ogg_page_crc(page, size);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
    return true;
}

// Sets the first Duration element (ID 0x4489, an 8-byte big-endian float of timecode units, milliseconds
// by default) to `milliseconds`; false when there is none.
inline bool restate_matroska_duration(std::string& bytes, double milliseconds) {
    const size_t at = bytes.find("\x44\x89\x88");
    if (at == std::string::npos || at + 11 > bytes.size()) return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    return true;
}

}  // namespace test_support
