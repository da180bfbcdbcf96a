#include "audio/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "audio/buffered_input.h"
#include "audio/chunked_decode.h"
#include "audio/downmix.h"
#include "audio/source_limits.h"
#include "platform/file_descriptor.h"
#include "platform/usable_cores.h"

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

// Values (frames times channels) of one segment that a helper decodes ahead.
constexpr int64_t segment_values = int64_t{1} << 19;

// Libvorbis gives a read's channels apart; folding takes them interleaved.
void interleave(float* const* pcm, long frames, int channels, std::vector<float>& interleaved) {
    interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) interleaved[static_cast<size_t>(i * channels + c)] = pcm[c][i];
}

// Decodes frames [start, end) of a single-link stream, seeked to `start`, folded to mono as the decode
// folds them: libvorbisfile seeks to the exact sample, decoding the packet before it again, so these are
// the samples a decode from the start gives there. False on a gap, an error or an early end, which the
// decode from the start must meet itself.
bool decode_segment(VorbisFile& vorbis, int64_t start, int64_t end, int channels, std::vector<float>& interleaved,
                    std::vector<float>& mono) {
    if (ov_pcm_seek(vorbis.get(), start) != 0) return false;
    mono.clear();
    mono.reserve(static_cast<size_t>(end - start));
    for (int64_t at = start; at < end;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(vorbis.get(), &pcm, static_cast<int>(std::min<int64_t>(frames_per_read, end - at)),
                                       &link);
        if (got <= 0 || link != 0) return false;
        interleave(pcm, got, channels, interleaved);
        append_folded(interleaved.data(), static_cast<size_t>(got), static_cast<unsigned>(channels), mono);
        at += got;
    }
    return true;
}

// The segments of a long single-link stream but its last, decoded by helper threads a few ahead of the
// decode, which takes them in order. Libvorbis is most of a Vorbis front end's time and decodes on one
// thread; side by side the segments come several times faster, the same to the bit.
class SegmentsAhead {
public:
    SegmentsAhead(int fd, uint64_t size, int channels, int64_t segment_frames, size_t segments, size_t helpers)
        : fd_(fd), size_(size), channels_(channels), segment_frames_(segment_frames), results_(segments),
          ahead_(helpers + 1) {
        try {
            for (size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~SegmentsAhead() { stop(); }
    SegmentsAhead(const SegmentsAhead&) = delete;
    SegmentsAhead& operator=(const SegmentsAhead&) = delete;

    size_t count() const { return results_.size(); }

    // Segment `index`'s mono frames once decoded (taken in order); false when it was not decoded whole.
    // The buffer `mono` held goes back to the helpers.
    bool take(size_t index, std::vector<float>& mono) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return results_[index].done; });
        mono.swap(results_[index].mono);
        spare_.push_back(std::move(results_[index].mono));
        taken_ = index + 1;
        changed_.notify_all();
        return results_[index].whole;
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    struct Result {
        std::vector<float> mono;
        bool done = false;
        bool whole = false;
    };

    // Each helper reads through an instance of its own, opened once. Buffers go round between the helpers
    // and the decode instead of being freed and taken again, which left the allocator's heaps holding
    // hundreds of megabytes.
    void work() {
        BufferedInput input(fd_, 0, size_);
        VorbisFile vorbis;
        const bool opened = vorbis.open(&input, input_callbacks);
        std::vector<float> interleaved, decoded;
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                // No more than a few segments wait to be taken, so their memory stays bounded.
                changed_.wait(lock, [&] { return stopped_ || next_ >= results_.size() || next_ < taken_ + ahead_; });
                if (stopped_ || next_ >= results_.size()) return;
                index = next_++;
                if (decoded.capacity() == 0 && !spare_.empty()) {
                    decoded.swap(spare_.back());
                    spare_.pop_back();
                }
            }
            const int64_t start = static_cast<int64_t>(index) * segment_frames_;
            bool whole = false;
            try {
                whole = opened && decode_segment(vorbis, start, start + segment_frames_, channels_, interleaved, decoded);
            } catch (const std::bad_alloc&) {
                // Left to the decode, which meets the same shortage where it can be reported.
            }
            std::lock_guard lock(mutex_);
            results_[index].mono.swap(decoded);
            results_[index].whole = whole;
            results_[index].done = true;
            changed_.notify_all();
        }
    }

    const int fd_;
    const uint64_t size_;
    const int channels_;
    const int64_t segment_frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result> results_;
    std::vector<std::vector<float>> spare_;  // buffers the decode has passed on
    const size_t ahead_;
    size_t next_ = 0;   // the next segment for a helper
    size_t taken_ = 0;  // segments taken by the decode
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last, so that they start once everything they use exists
};

// Helpers for a stream of `total` frames when it pays: a single link, seekable, more than two segments,
// and a second thread allowed.
size_t segment_helpers(OggVorbis_File* vorbis, int64_t total, int64_t segment_frames, int threads) {
    if (!ov_seekable(vorbis) || ov_streams(vorbis) != 1 || total < 3 * segment_frames) return 0;
    const int cores = threads > 0 ? std::min(threads, usable_cores()) : usable_cores();
    return cores < 2 ? 0 : static_cast<size_t>(std::min(cores, 4));
}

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
    // A long stream's segments come from helpers, each whole one passed on in order; the decode goes on
    // from the first that is not whole (a gap, damage, a stated length the data does not hold), or from the
    // last, on its own instance seeked there, as a decode from the start would have gone on.
    // The stated length only sizes the work, and never past the limit: the frames decoded still meet it.
    const int64_t segment_frames = std::max<int64_t>(1, segment_values / channels);
    const int64_t planned = static_cast<int64_t>(std::min(length, cap));
    if (const size_t helpers = segment_helpers(vorbis.get(), planned, segment_frames, audio.threads)) {
        int64_t resume_at = 0;
        {
            SegmentsAhead segments(fd, static_cast<uint64_t>(size), channels, segment_frames,
                                   static_cast<size_t>((planned - 1) / segment_frames), helpers);
            std::vector<float> segment;
            for (size_t index = 0; index < segments.count() && segments.take(index, segment); ++index) {
                frames_so_far += static_cast<uint64_t>(segment_frames);  // below `planned`, so within the limit
                out.append(segment.data(), static_cast<size_t>(segment_frames), 1);  // folded by the helper
                resume_at += segment_frames;
            }
        }
        if (resume_at > 0 && ov_pcm_seek(vorbis.get(), resume_at) != 0)
            return refuse(refusal, reason, DecodeRefusal::unreadable, "OGG Vorbis stream cannot be read on");
    }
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
        interleave(pcm, got, now_channels, interleaved);
        out.append(interleaved.data(), static_cast<size_t>(got), static_cast<unsigned>(now_channels));
    }
    vorbis.close();
    return out.finish(static_cast<unsigned>(channels), "invalid OGG (no frames)", refusal, reason);
}

}  // namespace kestrivo
