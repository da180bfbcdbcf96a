#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for MPEG audio (MP3, and MP1/MP2), streamed through libmpg123 in chunks of 8192 frames. An MP3 stream does
// not announce its length, so only the running total is held against --max-seconds.
bool decode_mp3(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
