#include "audio/flac_decoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/buffered_input.h"
#include "audio/chunked_decode.h"
#include "audio/downmix.h"
#include "audio/source_limits.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

struct FlacDecoderDeleter {
    void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }  // finishes first
};
using FlacDecoder = std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter>;

// A file that is FLAC carries STREAMINFO in its first bytes (after an ID3 tag at most); the decoder
// would otherwise search a large foreign file byte by byte for a frame.
constexpr uint64_t max_bytes_before_streaminfo = uint64_t{16} << 20;

// What the callbacks share with the decode.
struct FlacRun {
    BufferedInput* input = nullptr;
    uint64_t bytes_read = 0;
    bool have_info = false;
    uint32_t rate = 0;
    unsigned channels = 0;
    uint64_t announced = 0;  // STREAMINFO's total, 0 when not given; a size hint, never a refusal
    uint64_t cap = 0;
    uint64_t total = 0;
    bool over_cap = false;
    std::vector<float> interleaved;
    FoldedOutput* out = nullptr;  // set once the stream info is read
};

FLAC__StreamDecoderReadStatus read_input(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto* run = static_cast<FlacRun*>(data);
    if (!run->have_info && run->bytes_read > max_bytes_before_streaminfo) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const long long got = run->input->read(buffer, *bytes);
    if (got < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = static_cast<size_t>(got);
    run->bytes_read += static_cast<uint64_t>(got);
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void take_streaminfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* run = static_cast<FlacRun*>(data);
    run->have_info = true;
    run->rate = metadata->data.stream_info.sample_rate;
    run->channels = metadata->data.stream_info.channels;
    run->announced = metadata->data.stream_info.total_samples;
}

// Every frame is folded as it comes; samples are scaled to full scale 1.0 by their bit depth.
FLAC__StreamDecoderWriteStatus fold_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
    auto* run = static_cast<FlacRun*>(data);
    if (run->out == nullptr) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const unsigned frames = frame->header.blocksize;
    const unsigned channels = frame->header.channels;
    run->total += frames;
    if (run->total > run->cap) {
        run->over_cap = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const float scale = static_cast<float>(std::ldexp(1.0, 1 - static_cast<int>(frame->header.bits_per_sample)));
    run->interleaved.resize(static_cast<size_t>(frames) * channels);
    float* out = run->interleaved.data();
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) *out++ = static_cast<float>(buffer[c][i]) * scale;
    run->out->append(run->interleaved.data(), frames, channels);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Damaged frames are skipped by the library (lost sync) or decoded as silence (bad checksum).
void ignore_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

}  // namespace

bool decode_flac(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    constexpr const char* not_flac = "not a decodable FLAC stream";
    FlacRun run;
    const long long size = file_size(fd);
    BufferedInput buffered(fd, 0, size > 0 ? static_cast<uint64_t>(size) : 0);
    run.input = &buffered;
    FlacDecoder decoder(FLAC__stream_decoder_new());
    if (!decoder ||
        FLAC__stream_decoder_init_stream(decoder.get(), read_input, nullptr, nullptr, nullptr, nullptr, fold_frame,
                                         take_streaminfo, ignore_error, &run) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return refuse(refusal, reason, DecodeRefusal::unreadable, not_flac);
    FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    if (!run.have_info) return refuse(refusal, reason, DecodeRefusal::unreadable, not_flac);
    if (run.channels == 0 || run.rate == 0)
        return refuse(refusal, reason, DecodeRefusal::unreadable, "invalid FLAC (0 channels or 0 Hz)");
    if (!accept_source_rate(run.rate, refusal, reason)) return false;
    run.cap = frame_cap(run.rate, max_seconds);
    // STREAMINFO's total only sizes the buffers: nothing checks it against the frames, so refusing on
    // it would let a short file pass as too long to be analysed. The frames decoded meet the limit.
    FoldedOutput out(audio, run.rate, std::min(run.announced, run.cap));
    run.out = &out;
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    decoder.reset();
    if (run.over_cap) {
        report_too_long(refusal, reason, 0, run.rate, false, max_seconds);
        return false;
    }
    return out.finish(run.channels, "FLAC decoded to no frames", refusal, reason);
}

}  // namespace kestrivo
