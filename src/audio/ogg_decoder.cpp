#include "audio/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/buffered_input.h"
#include "audio/chunked_decode.h"
#include "audio/source_limits.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// Owns an open OggVorbis_File; ov_clear releases everything ov_open_callbacks set up.
class VorbisFile {
public:
    VorbisFile() = default;
    ~VorbisFile() {
        if (open_) ov_clear(&file_);
    }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    bool open(BufferedInput* input, const ov_callbacks& callbacks) {
        open_ = ov_open_callbacks(input, &file_, nullptr, 0, callbacks) == 0;
        return open_;
    }
    void close() {
        if (open_) ov_clear(&file_);
        open_ = false;
    }
    OggVorbis_File* get() { return &file_; }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

size_t read_input(void* buffer, size_t size, size_t count, void* source) {
    const long long got = static_cast<BufferedInput*>(source)->read(buffer, size * count);
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int seek_input(void* source, ogg_int64_t offset, int whence) {
    return static_cast<BufferedInput*>(source)->seek(offset, whence) < 0 ? -1 : 0;
}

long tell_input(void* source) { return static_cast<long>(static_cast<BufferedInput*>(source)->position()); }

// The input belongs to the caller: no close callback.
constexpr ov_callbacks input_callbacks{read_input, seek_input, nullptr, tell_input};

constexpr int frames_per_read = 8192;

}  // namespace

bool decode_ogg(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    const long long size = file_size(fd);
    if (size <= 0) return refuse(refusal, reason, DecodeRefusal::unreadable, "cannot read file");
    BufferedInput input(fd, 0, static_cast<uint64_t>(size));  // outlives the stream that reads it
    VorbisFile vorbis;
    if (!vorbis.open(&input, input_callbacks))
        return refuse(refusal, reason, DecodeRefusal::unsupported, "not a decodable OGG Vorbis stream");

    const vorbis_info* info = ov_info(vorbis.get(), -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0)
        return refuse(refusal, reason, DecodeRefusal::unreadable, "invalid OGG (0 channels/Hz)");
    if (!accept_source_rate(static_cast<uint64_t>(info->rate), refusal, reason)) return false;
    const int channels = info->channels;
    const long rate = info->rate;
    // Every link of a chained file must share the first link's rate: a link at another rate would be
    // read at the wrong speed, and dropping it would hide its audio.
    for (int link = 1; link < ov_streams(vorbis.get()); ++link) {
        const vorbis_info* other = ov_info(vorbis.get(), link);
        if (other == nullptr || other->rate != rate)
            return refuse(refusal, reason, DecodeRefusal::unsupported,
                          "chained OGG Vorbis links at different sample rates");
    }

    const uint32_t rate32 = static_cast<uint32_t>(rate);
    const uint64_t cap = frame_cap(rate32, max_seconds);
    // The length from the last page's granule position (< 0: unknown) only sizes the buffers: the
    // granule is eight bytes under a checksum anyone can reseal, so refusing on it would let a short
    // file pass as too long to be analysed. The frames decoded meet the limit.
    const ogg_int64_t total = ov_pcm_total(vorbis.get(), -1);
    const uint64_t length = total > 0 ? static_cast<uint64_t>(total) : 0;
    FoldedOutput out(audio, rate32, std::min(length, cap));
    std::vector<float> interleaved;
    uint64_t frames_so_far = 0;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(vorbis.get(), &pcm, frames_per_read, &link);
        if (got == OV_HOLE) continue;  // a gap in the data; decoding goes on after it
        if (got <= 0) break;
        // The channel count may change from one link to the next; each read says its own.
        const vorbis_info* now = ov_info(vorbis.get(), link);
        const int now_channels = now != nullptr ? now->channels : channels;
        frames_so_far += static_cast<uint64_t>(got);
        if (frames_so_far > cap) {
            vorbis.close();
            report_too_long(refusal, reason, 0, rate32, false, max_seconds);
            return false;
        }
        interleaved.resize(static_cast<size_t>(got) * static_cast<size_t>(now_channels));
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < now_channels; ++c) interleaved[static_cast<size_t>(i * now_channels + c)] = pcm[c][i];
        out.append(interleaved.data(), static_cast<size_t>(got), static_cast<unsigned>(now_channels));
    }
    vorbis.close();
    return out.finish(static_cast<unsigned>(channels), "invalid OGG (no frames)", refusal, reason);
}

}  // namespace kestrivo
