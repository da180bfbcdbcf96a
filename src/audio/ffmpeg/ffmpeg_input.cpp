#include "audio/ffmpeg/ffmpeg_input.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstdio>

namespace kestrivo {

namespace {

// FFmpeg's own buffer in front of ours; its demuxers read a few bytes to a few kilobytes at a time.
constexpr int context_buffer_bytes = 1 << 16;

int read_input(void* opaque, uint8_t* buffer, int bytes) {
    const long long got = static_cast<BufferedInput*>(opaque)->read(buffer, static_cast<size_t>(bytes));
    if (got < 0) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t seek_input(void* opaque, int64_t offset, int whence) {
    auto* input = static_cast<BufferedInput*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(input->size());
    const long long at = input->seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(EINVAL) : at;
}

}  // namespace

FfmpegInput::FfmpegInput(int fd, uint64_t begin, uint64_t size) : input_(fd, begin, size) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(context_buffer_bytes));
    if (buffer == nullptr) return;
    context_ = avio_alloc_context(buffer, context_buffer_bytes, 0, &input_, read_input, nullptr, seek_input);
    if (context_ == nullptr) av_free(buffer);
}

FfmpegInput::~FfmpegInput() {
    if (context_ == nullptr) return;
    av_freep(&context_->buffer);  // the library may have replaced the buffer it was given
    avio_context_free(&context_);
}

}  // namespace kestrivo
