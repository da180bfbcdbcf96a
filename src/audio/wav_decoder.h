#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for the WAV family (the containers libsndfile reads: RIFF/RF64 WAVE, Wave64, AIFF, ...), with
// a RIFF probe that explains refusals, and MP3 carried inside WAV.
bool decode_wav(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
