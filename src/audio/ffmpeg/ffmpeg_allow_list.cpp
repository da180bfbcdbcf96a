#include "audio/ffmpeg/ffmpeg_allow_list.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <string>

namespace kestrivo {

namespace {

// One demuxer may have several comma-separated names, matched as a whole.
const char* const demuxers[] = {
    "mov,mp4,m4a,3gp,3g2,mj2",  // MP4, M4A, MOV, 3GP
    "matroska,webm",            // MKV, WebM
    "ogg",                      // Opus, FLAC and Speex in Ogg, and Ogg video
    "avi",                      //
    "asf",                      // WMA, WMV
    "amr",                      // AMR-NB and AMR-WB with their "#!AMR" header
    "aac",                      // ADTS AAC
    "ac3",                      //
    "eac3",                     //
    "mp3",                      // MPEG audio whose first bytes are not a frame or an ID3 tag
};

const AVCodecID codecs[] = {
    AV_CODEC_ID_AAC,          AV_CODEC_ID_ALAC,      AV_CODEC_ID_OPUS,      AV_CODEC_ID_VORBIS,
    AV_CODEC_ID_FLAC,         AV_CODEC_ID_MP1,       AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,
    AV_CODEC_ID_AC3,          AV_CODEC_ID_EAC3,      AV_CODEC_ID_AMR_NB,    AV_CODEC_ID_AMR_WB,
    AV_CODEC_ID_GSM,          AV_CODEC_ID_GSM_MS,    AV_CODEC_ID_QCELP,     AV_CODEC_ID_WMAV1,
    AV_CODEC_ID_WMAV2,        AV_CODEC_ID_WMAPRO,    AV_CODEC_ID_WMAVOICE,  AV_CODEC_ID_WMALOSSLESS,
    AV_CODEC_ID_PCM_U8,       AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_S24LE,    AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_F32LE,    AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,
    AV_CODEC_ID_PCM_ALAW,     AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_ADPCM_MS,  AV_CODEC_ID_ADPCM_IMA_WAV,
    AV_CODEC_ID_ADPCM_IMA_QT,
};

}  // namespace

const char* allowed_demuxer_list() {
    static const std::string list = [] {
        std::string joined;
        for (const char* name : demuxers) joined += (joined.empty() ? "" : ",") + std::string(name);
        return joined;
    }();
    return list.c_str();
}

bool is_allowed_demuxer(const char* name) {
    for (const char* listed : demuxers)
        if (name != nullptr && std::strcmp(name, listed) == 0) return true;
    return false;
}

const char* allowed_decoder_list() {
    static const std::string list = [] {
        std::string joined;
        for (AVCodecID id : codecs)
            if (const AVCodec* decoder = avcodec_find_decoder(id))
                joined += (joined.empty() ? "" : ",") + std::string(decoder->name);
        return joined;
    }();
    return list.c_str();
}

bool is_allowed_codec(AVCodecID id) {
    for (AVCodecID listed : codecs)
        if (id == listed) return true;
    return false;
}

}  // namespace kestrivo
