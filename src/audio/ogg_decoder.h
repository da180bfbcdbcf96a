#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// Decoder for OGG Vorbis, streamed from the file through libvorbisfile, which checks every
// page's checksum and every header length itself.
bool decode_ogg(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
