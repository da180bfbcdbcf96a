#pragma once
#include <cstdint>
#include <string>

#include "audio/decode_refusal.h"

namespace kestrivo {

// What the RIFF header walk found in a file the WAV library refused.
struct WavProbe {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    uint32_t data_size = 0;
    bool fmt_read = false;
    bool data_found = false;
    DecodeRefusal refusal = DecodeRefusal::unreadable;
    std::string reason;
};

const char* format_tag_name(uint16_t tag);

// Walks the RIFF chunks of the open file `fd` from its start and concludes with a refusal and a
// one-line reason.
WavProbe probe_wav(int fd);

}  // namespace kestrivo
