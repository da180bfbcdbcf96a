#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decode_refusal.h"

namespace kestrivo {

// One source file decoded whole: one channel of floats at the source rate.
struct DecodedAudio {
    std::vector<float> samples;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;  // channel count before folding
};

// Every decoder: path as UTF-8, the --max-seconds limit, the record to fill, and why it
// refused with a one-line reason (both overwritten on refusal). True means a filled record.
using DecoderFunction = bool (*)(const std::string& path, double max_seconds, DecodedAudio& audio,
                                 DecodeRefusal& refusal, std::string& reason);

}  // namespace kestrivo
