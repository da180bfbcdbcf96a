#pragma once
extern "C" {
#include <libavformat/avio.h>
}

#include "audio/buffered_input.h"

namespace kestrivo {

// An FFmpeg I/O context that reads one open file, through a BufferedInput, from its first byte to its
// end and nothing else: it can seek within the file, never write.
class FfmpegInput {
public:
    explicit FfmpegInput(int fd);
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
