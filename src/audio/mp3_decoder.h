#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for .mp3 files, streamed through libmpg123 in chunks of 8192 frames. An MP3 stream does not
// announce its length, so only the running total is held against --max-seconds.
bool decode_mp3(const std::string& path, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                std::string& reason);

}  // namespace kestrivo
