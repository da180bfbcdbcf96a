#pragma once
#include <string>

#include "audio/decoded_audio.h"

// Decoder for .ogg files: the whole file is read into memory and decoded there as OGG Vorbis.
bool decode_ogg(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                std::string& reason);
