#pragma once
extern "C" {
#include <libavcodec/codec_id.h>
}

namespace kestrivo {

// The containers the general decoder reads, by FFmpeg's demuxer names, comma-separated as the
// library's format whitelist takes them. Each of them reads only the bytes it is given: demuxers that
// open other resources (playlists such as HLS and DASH, concat lists, image sequences, devices) are
// not among them, nor is any container a dedicated decoder reads by its first bytes.
const char* allowed_demuxer_list();
bool is_allowed_demuxer(const char* name);

// The audio codecs the general decoder decodes: the speech and music codecs the containers above carry.
bool is_allowed_codec(AVCodecID id);

// The names of the decoders FFmpeg has for those codecs, comma-separated as its codec whitelist takes them.
const char* allowed_decoder_list();

}  // namespace kestrivo
