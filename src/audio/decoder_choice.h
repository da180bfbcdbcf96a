#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// The file extensions the program reads, each with its decoder: the one list behind both the batch
// walk and the decoder choice. Extensions are matched in any letter case.
struct DecoderEntry {
    const char* extension;  // lower case, with its dot
    DecoderFunction decode;
};
extern const DecoderEntry decoder_table[4];

// The decoder listed for `extension` (its dot included, any letter case); null when none is.
DecoderFunction decoder_for_extension(const std::string& extension);

// Picks the decoder from the file name alone, never from the content. A name with an extension that
// is not listed, or with none, goes to the WAV reader, which recognises its containers by content.
DecoderFunction choose_decoder(const std::string& path);

}  // namespace kestrivo
