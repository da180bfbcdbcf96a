#pragma once
#include <sndfile.h>

#include <memory>
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// The texts and chunk size that tell the libsndfile-based decoders apart.
struct SndfileDecodeRules {
    long frames_per_read;
    const char* invalid_header_reason;  // 0 channels or 0 Hz
    const char* no_frames_reason;
};

// Decodes a stream libsndfile has opened: the header check, the announced length against the cap
// before any sample is read, then the chunked loop with the running cap. Closes the handle on every path.
bool decode_sndfile_stream(SndfileHandle file, const SF_INFO& info, const SndfileDecodeRules& rules, double max_seconds,
                           DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
