#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// MP3 carried in a RIFF/WAVE file (format tag 0x0055), read from the open file `fd`: the 'data'
// payload is streamed through libmpg123 in chunks and held against --max-seconds as it decodes.
bool decode_mp3_in_wav(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
