#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for every file that is not .mp3, .ogg or .flac: the WAV family through libsndfile, with a
// RIFF probe that explains refusals and MP3 carried inside WAV.
bool decode_wav(const std::string& path, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                std::string& reason);

}  // namespace kestrivo
