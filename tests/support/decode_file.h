#pragma once
// Decoding a file by its path, opened once as the program opens its inputs: through the decoder its
// content calls for, or through one decoder named by the caller.
#include <string>

#include "audio/audio_source.h"
#include "audio/decode_source.h"
#include "audio/decoded_audio.h"

namespace test_support {

inline bool decode_file(const std::string& path, double max_seconds, kestrivo::DecodedAudio& audio,
                        kestrivo::DecodeRefusal& refusal, std::string& reason) {
    kestrivo::AudioSource source = kestrivo::AudioSource::from_path(path);
    return kestrivo::decode_source(source, max_seconds, audio, refusal, reason);
}

inline bool decode_file_with(kestrivo::DecoderFunction decoder, const std::string& path, double max_seconds,
                             kestrivo::DecodedAudio& audio, kestrivo::DecodeRefusal& refusal, std::string& reason) {
    kestrivo::AudioSource source = kestrivo::AudioSource::from_path(path);
    return source.open(refusal, reason) && decoder(source.descriptor(), max_seconds, audio, refusal, reason);
}

}  // namespace test_support
