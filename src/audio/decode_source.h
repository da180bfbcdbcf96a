#pragma once
#include <string>

#include "audio/audio_source.h"
#include "audio/decoded_audio.h"

namespace kestrivo {

// Decodes one input: opens the source when it is not open yet, reads its first bytes, and hands it to
// the decoder their content calls for (decoder_for). A file with no bytes is UNREADABLE "empty file";
// every other outcome is the decoder's. The source stays open, so it can be decoded again.
bool decode_source(AudioSource& source, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                   std::string& reason);

}  // namespace kestrivo
