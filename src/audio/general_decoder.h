#pragma once
#include <string>

#include "audio/decoded_audio.h"

namespace kestrivo {

// The decoder for every input the dedicated decoders do not take, on FFmpeg's libraries: Opus (in Ogg,
// WebM, Matroska or MP4), AAC and ALAC in MP4/M4A/MOV/3GP, ADTS AAC, the first audio stream of a video
// container (MP4, MOV, Matroska, WebM, AVI, ASF), AMR, WMA, AC-3 and E-AC-3, and MPEG audio that does not
// start with a frame. It reads only `fd`, through an I/O context of its own: no protocol, no other file.
// The container must be one of an explicit list of demuxers, found by FFmpeg's probe of the content, and
// the codec one of an explicit list. It streams into the record's sink like every decoder.
// FFmpeg's side is a plugin loaded on first use (general_decoder_plugin.h); when it cannot be loaded,
// and in a build without FFmpeg (the Windows one), every such input is UNSUPPORTED with a reason that
// says why.
bool decode_general(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason);

// Why the general decoder cannot be had (its plugin does not load, or the build has no FFmpeg), or empty
// when it can; it loads the plugin, as the first input that needs it would.
std::string general_decoder_problem();

}  // namespace kestrivo
