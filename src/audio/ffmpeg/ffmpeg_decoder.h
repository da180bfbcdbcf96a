#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// The general decoder on FFmpeg's libraries (see general_decoder.h for what it reads and how).
bool decode_with_ffmpeg(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
