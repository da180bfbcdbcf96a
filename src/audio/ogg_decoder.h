#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for OGG Vorbis, streamed from the file through libvorbisfile, which checks every
// page's checksum and every header length itself. A long single-link stream's segments are decoded
// side by side on helper threads, the same samples as a decode from the start.
bool decode_ogg(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
