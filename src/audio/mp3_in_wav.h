#pragma once
#include <string>

#include "audio/decoded_audio.h"

// MP3 carried in a RIFF/WAVE file (format tag 0x0055): the file is read whole, its 'data' payload is
// decoded from memory through libmpg123 in one go, and only then held against --max-seconds.
bool decode_mp3_in_wav(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                       std::string& reason);
