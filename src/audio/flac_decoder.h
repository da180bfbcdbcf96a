#pragma once
#include <string>

#include "audio/decoded_audio.h"

// Decoder for .flac files, streamed through libsndfile in chunks of 8192 frames.
bool decode_flac(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                 std::string& reason);
