#include "audio/decoder_choice.h"

#include "audio/wav_decoder.h"

DecoderFunction choose_decoder(const std::string&) {
    // The WAV reader recognises its containers and codings by content.
    return decode_wav;
}
