#include "audio/decoder_choice.h"

#include <cctype>

#include "audio/flac_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_decoder.h"
#include "audio/wav_decoder.h"
#include "platform/paths.h"

DecoderFunction choose_decoder(const std::string& path) {
    const size_t dot = extension_dot(path);
    if (dot == std::string::npos) return decode_wav;
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mp3") return decode_mp3;
    if (extension == ".ogg") return decode_ogg;
    if (extension == ".flac") return decode_flac;
    // The WAV reader recognises its containers and codings by content.
    return decode_wav;
}
