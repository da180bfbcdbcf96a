#pragma once
#include "audio/decoded_audio.h"

namespace kestrivo {

// The FFmpeg-based general decoder is a plugin of its own (libkestrivo-ffmpeg.so beside the program),
// loaded the first time an input needs it: FFmpeg's libraries bring well over a hundred others with
// them, which would otherwise cost every run of the program a tenth of a second and 170 MB of address
// space before it reads anything. The plugin is built with the program; its one exported function
// hands over this table.
struct GeneralDecoderPlugin {
    int interface_version;
    DecoderFunction decode;
};

inline constexpr int general_decoder_interface_version = 1;
inline constexpr const char* general_decoder_plugin_file = "libkestrivo-ffmpeg.so";
inline constexpr const char* general_decoder_plugin_entry = "kestrivo_general_decoder";
using GeneralDecoderEntry = const GeneralDecoderPlugin* (*)();

}  // namespace kestrivo
