/*
 * Maps a probed content kind to its decode function and, separately, tests an extension against a
 * fixed list; neither result feeds the other.
 */
#include "audio/decoder_choice.h"

#include <cctype>

#include "audio/flac_decoder.h"
#include "audio/general_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/ogg_decoder.h"
#include "audio/wav_decoder.h"

namespace kestrivo {

DecoderFunction decoder_for(ContentKind kind) {
    switch (kind) {
        case ContentKind::empty: return nullptr;
        case ContentKind::wav_family: return decode_wav;
        case ContentKind::flac: return decode_flac;
        case ContentKind::ogg_vorbis: return decode_ogg;
        case ContentKind::mpeg_audio: return decode_mp3;
        case ContentKind::other: return decode_general;
    }
    // Reached only by a value outside the enumerators, each of which returns above.
    return nullptr;
}

namespace {

// Entries stay lower case with their dot, since only the argument is lowered: ".WAV" matches,
// "wav" does not.
const char* const walked_extensions[] = {".wav", ".mp3", ".flac", ".ogg", ".opus", ".m4a", ".aac", ".mp4",
                                         ".mov", ".mkv", ".webm", ".avi", ".amr",  ".wma", ".3gp", ".ac3"};

}  // namespace

bool is_walked_extension(const std::string& extension) {
    std::string lower = extension;
    // std::tolower is undefined for negative values other than EOF, which a signed char above 0x7F
    // would give.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* listed : walked_extensions)
        if (lower == listed) return true;
    return false;
}

}  // namespace kestrivo
