#pragma once
#include <string>

#include "audio/content_kind.h"
#include "audio/decoded_audio.h"

namespace kestrivo {

// The decoder for each kind of content: libsndfile for the WAV family, libFLAC, libvorbisfile for OGG
// Vorbis, libmpg123 for MPEG audio, and the general decoder for everything else. Null for an empty file.
DecoderFunction decoder_for(ContentKind kind);

// True for an extension a folder walk takes, its dot included, in any letter case: .wav .mp3 .flac .ogg
// .opus .m4a .aac .mp4 .mov .mkv .webm .avi .amr .wma .3gp .ac3. Extensions choose files only, never
// their decoder.
bool is_walked_extension(const std::string& extension);

}  // namespace kestrivo
