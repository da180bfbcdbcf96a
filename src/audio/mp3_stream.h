#pragma once
#include <mpg123.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/chunked_decode.h"

struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }  // also closes the stream
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A libmpg123 decoder that never prints (damaged frames would otherwise be noted on standard error)
// and delivers 32-bit float samples at every MPEG rate, mono or stereo. Null when libmpg123 fails.
Mpg123Handle new_quiet_float_decoder();

// Once a stream is open: finds its first frame and fixes the output to that rate and channel count, so
// a later frame in another mode is converted rather than changing the layout mid-stream. False when no
// decodable frame header is found.
bool settle_mp3_format(mpg123_handle* mh, uint32_t& rate, unsigned& channels);

// Frames the stream is expected to hold (from its Xing/Info header or its size), 0 when unknown.
uint64_t mp3_expected_frames(mpg123_handle* mh);

// Decodes the open stream in chunks of 8192 frames folded into `mono`, stopping at a short read or as
// soon as the running total exceeds `cap` (0: no cap).
ChunkLoopEnd decode_mp3_chunks(mpg123_handle* mh, uint32_t rate, unsigned channels, uint64_t cap,
                               std::vector<float>& mono);
