#pragma once
#include <mpg123.h>

#include <cstdint>
#include <memory>
#include <string>

#include "audio/buffered_input.h"
#include "audio/decoded_audio.h"

namespace kestrivo {

struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }  // also closes the stream
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A libmpg123 decoder that never prints (damaged frames would otherwise be noted on standard error)
// and delivers 32-bit float samples at every MPEG rate, mono or stereo. Null when libmpg123 fails.
Mpg123Handle new_quiet_float_decoder();

// Opens a stream that the decoder reads from `input`, which must outlive it.
bool open_mp3_input(mpg123_handle* mh, BufferedInput& input);

// Once a stream is open: finds its first frame and fixes the output to that rate and channel count, so
// a later frame in another mode is converted rather than changing the layout mid-stream. False when no
// decodable frame header is found.
bool settle_mp3_format(mpg123_handle* mh, uint32_t& rate, unsigned& channels);

// Decodes a stream whose format is settled, in chunks of 8192 frames folded to mono, until a short
// read: a rate above the limit is UNSUPPORTED, and the decode stops with TOO_LONG as soon as the
// running total passes frame_cap (MP3 announces no length that could be trusted before decoding).
// No whole frame gives `no_frames_refusal` with `no_frames_reason`. Releases the handle on every path.
bool decode_settled_mp3(Mpg123Handle mh, uint32_t rate, unsigned channels, double max_seconds,
                        DecodeRefusal no_frames_refusal, const char* no_frames_reason, DecodedAudio& audio,
                        DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
