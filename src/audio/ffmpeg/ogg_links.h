#pragma once
#include <cstdint>
#include <vector>

#include "audio/buffered_input.h"

namespace kestrivo {

// Where each link of a chained Ogg stream begins, as byte offsets into `input`: 0, then every
// beginning-of-stream page (its checksum correct) that follows a page that is not one: the streams
// multiplexed in one link all begin before any of them goes on. FFmpeg's Ogg demuxer reads the first link alone and passes the packets of later ones to the
// first link's decoder, which drops or misreads them (a mono voice then a 5.1 one lost its second
// part), so each link is decoded on its own. A damaged stretch is skipped up to the next page.
std::vector<uint64_t> ogg_link_starts(BufferedInput& input);

}  // namespace kestrivo
