#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace kestrivo {

// Owners of FFmpeg's objects, each released by its own function on every path.
struct FormatContextCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }  // a custom I/O context stays
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct CodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// Options handed to a call that takes what it knows and leaves the rest.
class Options {
public:
    Options() = default;
    ~Options() { av_dict_free(&options_); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    bool set(const char* key, const char* value) { return av_dict_set(&options_, key, value, 0) >= 0; }
    AVDictionary** get() { return &options_; }

private:
    AVDictionary* options_ = nullptr;
};

}  // namespace kestrivo
