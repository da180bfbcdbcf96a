#include "audio/decoder_choice.h"

#include <cctype>

#include "audio/flac_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_decoder.h"
#include "audio/wav_decoder.h"
#include "platform/paths.h"

namespace kestrivo {

const DecoderEntry decoder_table[4] = {
    {".wav", decode_wav},
    {".mp3", decode_mp3},
    {".flac", decode_flac},
    {".ogg", decode_ogg},
};

DecoderFunction decoder_for_extension(const std::string& extension) {
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const DecoderEntry& entry : decoder_table)
        if (lower == entry.extension) return entry.decode;
    return nullptr;
}

DecoderFunction choose_decoder(const std::string& path) {
    const size_t dot = extension_dot(path);
    const DecoderFunction listed = dot == std::string::npos ? nullptr : decoder_for_extension(path.substr(dot));
    return listed ? listed : decode_wav;
}

}  // namespace kestrivo
