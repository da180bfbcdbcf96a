#pragma once
#include <cstddef>
#include <cstdint>

// Sets the checksum of every complete page that starts at a capture pattern, walking page by page as
// the lacing values say, with libogg's own CRC. Bytes that start no complete page are left alone.
void seal_ogg_pages(uint8_t* data, size_t size);
