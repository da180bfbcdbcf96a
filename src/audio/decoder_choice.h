#pragma once
#include <string>

#include "audio/decoded_audio.h"

// Picks the decoder from the file name alone, never from the content.
DecoderFunction choose_decoder(const std::string& path);
