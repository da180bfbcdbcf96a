#pragma once
#include <vector>

// Keeps only the complete OGG pages whose checksum holds, in order, as an OGG demuxer delivers them:
// bytes between pages, damaged pages and a cut-off last page are dropped. The Vorbis decoder reads
// pages without checking them, and damaged header pages make it fail unsafely.
void keep_intact_ogg_pages(std::vector<unsigned char>& bytes);
