#include "audio/ffmpeg/ffmpeg_decoder.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/chunked_decode.h"
#include "audio/content_kind.h"
#include "audio/ffmpeg/ffmpeg_allow_list.h"
#include "audio/ffmpeg/ffmpeg_handles.h"
#include "audio/ffmpeg/ffmpeg_input.h"
#include "audio/ffmpeg/ffmpeg_log.h"
#include "audio/ffmpeg/ffmpeg_samples.h"
#include "audio/ffmpeg/ogg_links.h"
#include "audio/source_limits.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// Largest frame a decoder may hand over, in samples per channel: far above any codec's frame, far
// below what a damaged header could ask for.
constexpr int max_frame_samples = 1 << 22;

// A demuxer that asks for another resource (a data reference in a QuickTime file, say) gets none.
int refuse_other_resources(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The refusal's reason with the library's last message, when it gave one.
bool refuse_with_message(DecodeRefusal& refusal, std::string& reason, DecodeRefusal why, const std::string& text) {
    const std::string message = last_ffmpeg_message();
    refusal = why;
    reason = message.empty() ? text : text + " (" + message + ")";
    return false;
}

// The frames the container states for the stream at `rate`, or 0 when it states none: a size hint,
// never a refusal. A length FFmpeg estimated from the bit rate is no statement: a variable bit rate
// makes it wrong either way.
uint64_t stated_frames(const AVFormatContext& container, const AVStream& stream, int rate) {
    if (rate <= 0 || container.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0;
    if (stream.duration > 0 && stream.time_base.num > 0 && stream.time_base.den > 0)
        return static_cast<uint64_t>(av_rescale_q(stream.duration, stream.time_base, AVRational{1, rate}));
    if (container.duration > 0) return static_cast<uint64_t>(av_rescale(container.duration, rate, AV_TIME_BASE));
    return 0;
}

// The decode of one stream, frame by frame into the folded output.
class StreamDecode {
public:
    StreamDecode(DecodedAudio& audio, double max_seconds, uint64_t stated, int stated_rate)
        : audio_(audio), max_seconds_(max_seconds), stated_(stated), stated_rate_(stated_rate) {}

    // False once the decode must stop with the refusal set.
    bool take(const AVFrame& frame, DecodeRefusal& refusal, std::string& reason) {
        if (frame.nb_samples <= 0) return true;
        const int channels = frame.ch_layout.nb_channels;
        if (channels <= 0 || frame.sample_rate <= 0)
            return refuse(refusal, reason, DecodeRefusal::unreadable, "invalid audio frame (0 channels or 0 Hz)");
        if (!out_) {
            if (!accept_source_rate(static_cast<uint64_t>(frame.sample_rate), refusal, reason)) return false;
            rate_ = static_cast<uint32_t>(frame.sample_rate);
            channels_ = static_cast<unsigned>(channels);
            cap_ = frame_cap(rate_, max_seconds_);
            // A codec's priming and padding can add a few thousand frames to the length the container
            // states; room for a second more keeps the 16 kHz signal from moving to a larger buffer near
            // its end, which would hold it twice for a moment.
            const uint64_t announced = frame.sample_rate == stated_rate_ && stated_ > 0 ? stated_ + rate_ : 0;
            out_.emplace(audio_, rate_, announced < cap_ ? announced : cap_);
        } else if (static_cast<uint32_t>(frame.sample_rate) != rate_) {
            char text[128];
            std::snprintf(text, sizeof text, "sample rate changes within the stream (%u Hz, then %d Hz)", rate_,
                          frame.sample_rate);
            refusal = DecodeRefusal::unsupported;
            reason = text;
            return false;
        }
        total_ += static_cast<uint64_t>(frame.nb_samples);
        if (total_ > cap_) {
            report_too_long(refusal, reason, 0, rate_, false, max_seconds_);
            return false;
        }
        if (!frame_as_interleaved_float(frame, interleaved_))
            return refuse(refusal, reason, DecodeRefusal::unsupported, "audio frames in a sample format not read");
        out_->append(interleaved_.data(), static_cast<size_t>(frame.nb_samples), static_cast<unsigned>(channels));
        return true;
    }

    bool finish(DecodeRefusal& refusal, std::string& reason) {
        if (!out_) return refuse_with_message(refusal, reason, DecodeRefusal::unreadable, "no audio decoded");
        return out_->finish(channels_, "no audio decoded", refusal, reason);
    }

private:
    DecodedAudio& audio_;
    double max_seconds_;
    uint64_t stated_;
    int stated_rate_;
    std::optional<FoldedOutput> out_;  // from the first frame, which settles the rate
    uint32_t rate_ = 0;
    unsigned channels_ = 0;
    uint64_t cap_ = 0;
    uint64_t total_ = 0;
    std::vector<float> interleaved_;
};

// Every frame the decoder has ready; false once the decode must stop.
bool drain(AVCodecContext* codec, AVFrame* frame, StreamDecode& decode, DecodeRefusal& refusal, std::string& reason) {
    while (avcodec_receive_frame(codec, frame) == 0) {
        const bool go_on = decode.take(*frame, refusal, reason);
        av_frame_unref(frame);
        if (!go_on) return false;
    }
    return true;
}

// Opens the container the probe of the content finds, when it is an allowed one; the context reads
// `input` and nothing else.
bool open_container(FfmpegInput& input, int fd, FormatContext& container, DecodeRefusal& refusal,
                    std::string& reason) {
    // The content alone decides: no file name is given, so no extension counts.
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(input.context(), &format, "", nullptr, 0, 0) < 0 || format == nullptr) {
        refusal = DecodeRefusal::unsupported;
        reason = "no decoder for this content (" + describe_first_bytes(fd) + ")";
        return false;
    }
    if (!is_allowed_demuxer(format->name)) {
        refusal = DecodeRefusal::unsupported;
        reason = std::string("no decoder for ") + format->long_name + " (" + format->name + ")";
        return false;
    }
    AVFormatContext* opening = avformat_alloc_context();
    if (opening == nullptr) return refuse(refusal, reason, DecodeRefusal::unreadable, "out of memory");
    opening->pb = input.context();
    opening->flags |= AVFMT_FLAG_CUSTOM_IO;
    opening->io_open = refuse_other_resources;
    // The file is read once from its start to its end and never sought by time, so the demuxer's time
    // index, which grows with the length (a megabyte for 20 minutes of Opus), is kept small.
    opening->max_index_size = 1 << 16;
    Options options;
    if (!options.set("format_whitelist", allowed_demuxer_list()) || !options.set("protocol_whitelist", "none") ||
        !options.set("codec_whitelist", allowed_decoder_list())) {
        avformat_free_context(opening);
        return refuse(refusal, reason, DecodeRefusal::unreadable, "out of memory");
    }
    // On failure the library frees the context itself.
    if (avformat_open_input(&opening, "", format, options.get()) < 0)
        return refuse_with_message(refusal, reason, DecodeRefusal::unreadable,
                                   std::string("cannot read the ") + format->long_name + " container");
    container.reset(opening);
    return true;
}

// The first audio stream; the demuxer skips the packets of every other stream. Null when there is none.
AVStream* first_audio_stream(AVFormatContext& container) {
    AVStream* audio = nullptr;
    for (unsigned i = 0; i < container.nb_streams; ++i) {
        AVStream* stream = container.streams[i];
        if (audio == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = stream;
        else
            stream->discard = AVDISCARD_ALL;
    }
    return audio;
}

// A decoder for the stream's codec, when the codec is an allowed one, set up from its parameters.
bool open_decoder(const AVStream& stream, CodecContext& codec, DecodeRefusal& refusal, std::string& reason) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (!is_allowed_codec(parameters.codec_id) || decoder == nullptr) {
        refusal = DecodeRefusal::unsupported;
        reason = std::string("audio codec ") + avcodec_get_name(parameters.codec_id) + " is not decoded";
        return false;
    }
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), &parameters) < 0)
        return refuse(refusal, reason, DecodeRefusal::unreadable, "out of memory");
    codec->pkt_timebase = stream.time_base;
    codec->thread_count = 1;  // the resampler has threads of its own
    codec->max_samples = max_frame_samples;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return refuse_with_message(refusal, reason, DecodeRefusal::unsupported,
                                   std::string("cannot decode ") + avcodec_get_name(parameters.codec_id));
    return true;
}

// Most links of a chained Ogg stream decoded; each opens a demuxer and a decoder of its own.
constexpr size_t max_links = 1024;

// One link of the file (the whole file unless it is a chained Ogg stream), decoded into `decode`,
// which the first link sets up.
bool decode_link(int fd, uint64_t begin, uint64_t size, double max_seconds, DecodedAudio& audio,
                 std::optional<StreamDecode>& decode, DecodeRefusal& refusal, std::string& reason) {
    FfmpegInput input(fd, begin, size);
    if (input.context() == nullptr) return refuse(refusal, reason, DecodeRefusal::unreadable, "out of memory");
    FormatContext container;
    if (!open_container(input, fd, container, refusal, reason)) return false;
    AVStream* stream = first_audio_stream(*container);
    // A later link without sound (a video alone) holds no speech to miss.
    if (stream == nullptr && decode) return true;
    if (stream == nullptr) return refuse(refusal, reason, DecodeRefusal::unsupported, "no audio stream");
    // Facts only the first packets tell (where an Opus stream in Matroska starts, say) are read as FFmpeg's
    // own tools read them; only allowed decoders may be opened for it, and the other streams stay out. A
    // failure here leaves those facts to the decode.
    avformat_find_stream_info(container.get(), nullptr);
    const int rate = stream->codecpar->sample_rate;
    if (rate > 0 && !accept_source_rate(static_cast<uint64_t>(rate), refusal, reason)) return false;
    CodecContext codec;
    if (!open_decoder(*stream, codec, refusal, reason)) return false;

    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) return refuse(refusal, reason, DecodeRefusal::unreadable, "out of memory");
    // A length the container states only sizes the buffers; the limit is held against the frames decoded.
    // A stated length is a few bytes anywhere in the file (the last Ogg page's granule, Matroska's
    // Duration) that nothing checks against the audio, and refusing on it would let a short file pass
    // as too long to be analysed; padding defeats any check against the file's size.
    if (!decode) decode.emplace(audio, max_seconds, stated_frames(*container, *stream, rate), rate);
    // A read error ends the stream as its end does: what was decoded before it counts. A packet the
    // decoder refuses (damaged) is skipped, as players skip it.
    while (av_read_frame(container.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == stream->index;
        const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (ours && sent >= 0 && !drain(codec.get(), frame.get(), *decode, refusal, reason)) return false;
    }
    return avcodec_send_packet(codec.get(), nullptr) < 0 || drain(codec.get(), frame.get(), *decode, refusal, reason);
}

}  // namespace

bool decode_with_ffmpeg(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    keep_ffmpeg_log_quiet();
    clear_ffmpeg_message();
    const long long file_bytes = file_size(fd);
    const uint64_t size = file_bytes > 0 ? static_cast<uint64_t>(file_bytes) : 0;
    std::vector<uint64_t> starts{0};
    unsigned char capture[4] = {};
    if (read_at(fd, capture, sizeof capture, 0) == 4 && std::memcmp(capture, "OggS", 4) == 0) {
        BufferedInput pages(fd, 0, size);
        starts = ogg_link_starts(pages);
    }
    if (starts.size() > max_links) {
        char text[96];
        std::snprintf(text, sizeof text, "chained Ogg stream of %zu links (more than %zu)", starts.size(), max_links);
        return refuse(refusal, reason, DecodeRefusal::unsupported, text);
    }
    std::optional<StreamDecode> decode;
    for (size_t link = 0; link < starts.size(); ++link) {
        const uint64_t end = link + 1 < starts.size() ? starts[link + 1] : size;
        if (!decode_link(fd, starts[link], end - starts[link], max_seconds, audio, decode, refusal, reason))
            return false;
    }
    return decode->finish(refusal, reason);
}

}  // namespace kestrivo
