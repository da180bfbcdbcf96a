#include "ogg_page_seal.h"

#include <ogg/ogg.h>

#include <cstring>

void seal_ogg_pages(uint8_t* data, size_t size) {
    constexpr size_t fixed_header = 27;  // up to and including the segment count
    size_t at = 0;
    while (at + fixed_header <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t header = fixed_header + data[at + 26];
        if (at + header > size) return;
        size_t body = 0;
        for (size_t i = fixed_header; i < header; ++i) body += data[at + i];
        if (at + header + body > size) return;
        ogg_page page{data + at, static_cast<long>(header), data + at + header, static_cast<long>(body)};
        ogg_page_checksum_set(&page);
        at += header + body;
    }
}
