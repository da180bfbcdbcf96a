#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One source file decoded whole: one channel of floats at the source rate.
struct DecodedAudio {
    std::vector<float> samples;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;  // channel count before folding
};

// Every decoder: path as UTF-8, the --max-seconds limit, the record to fill, and the file's status and
// reason texts (both overwritten). True means status "OK" and a filled record.
using DecoderFunction = bool (*)(const std::string& path, double max_seconds, DecodedAudio& audio,
                                 std::string& status, std::string& reason);
