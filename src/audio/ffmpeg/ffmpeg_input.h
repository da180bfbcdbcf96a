#pragma once
extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>

#include "audio/buffered_input.h"

namespace kestrivo {

// An FFmpeg I/O context that reads a byte range of one open file, through a BufferedInput, from its
// first byte to its end and nothing else: it can seek within the range, never write.
class FfmpegInput {
public:
    // The `size` bytes from `begin` as a file of their own (the whole file, or one link of a chained
    // Ogg stream).
    FfmpegInput(int fd, uint64_t begin, uint64_t size);
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    // Null when the context could not be allocated.
    AVIOContext* context() const { return context_; }

private:
    BufferedInput input_;
    AVIOContext* context_ = nullptr;
};

}  // namespace kestrivo
