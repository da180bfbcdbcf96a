#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for FLAC through libFLAC's stream decoder, frame by frame to the last frame in the
// file, whatever total the STREAMINFO block announces (that total only serves the early TOO_LONG).
bool decode_flac(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
