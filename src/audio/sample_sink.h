#pragma once
#include <cstddef>
#include <cstdint>

namespace kestrivo {

// Takes a decoder's samples, folded to mono, piece by piece as they are decoded, so that the next
// stage can work on them while the source is never held whole.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Called once, before any samples: the source rate and the frames the container announces (0 when
    // it announces none). The announcement is the container's word, not yet backed by data.
    virtual void start(uint32_t sample_rate, uint64_t announced_frames) = 0;
    virtual void take(const float* mono, size_t count) = 0;
};

}  // namespace kestrivo
