// The one symbol the FFmpeg plugin exports (every other one stays inside it).
#include "audio/ffmpeg/ffmpeg_decoder.h"
#include "audio/general_decoder_plugin.h"

extern "C" __attribute__((visibility("default"))) const kestrivo::GeneralDecoderPlugin* kestrivo_general_decoder() {
    static const kestrivo::GeneralDecoderPlugin plugin{kestrivo::general_decoder_interface_version,
                                                       kestrivo::decode_with_ffmpeg};
    return &plugin;
}
