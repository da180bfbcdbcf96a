#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode_refusal.h"
#include "audio/sample_sink.h"

namespace kestrivo {

// One source file decoded: one channel of floats at the source rate, kept in `samples`, or handed to
// `sink` as they come when one is set (then `samples` stays empty).
struct DecodedAudio {
    SampleSink* sink = nullptr;
    int threads = 0;  // threads the decoder may keep busy; 0: the cores this process may use
    std::vector<float> samples;
    uint64_t frames = 0;  // mono samples decoded, wherever they went
    uint32_t sample_rate = 0;
    uint16_t channels = 0;  // channel count before folding
};

// Every decoder: the open input (read at explicit offsets from its first byte, whatever the
// descriptor's own offset), the --max-seconds limit, the record to fill, and why it refused with a
// one-line reason (both overwritten on refusal). True means a filled record.
using DecoderFunction = bool (*)(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                                 std::string& reason);

}  // namespace kestrivo
