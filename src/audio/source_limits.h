#pragma once
#include <cstdint>
#include <string>

#include "audio/decode_refusal.h"

namespace kestrivo {

// Highest source rate decoded; above it a header is taken as damaged or hostile rather than audio.
inline constexpr uint64_t max_source_rate = 384000;

// Most source frames one decode ever holds, whatever the header or --max-seconds says: 2^28 frames,
// 1 GiB as the mono floats the decoders keep (over 90 minutes at 48 kHz).
inline constexpr uint64_t max_source_frames = uint64_t{1} << 28;

// Most bytes taken from standard input when it is not a regular file: its content is copied into an
// anonymous file (in memory on Linux) to be decoded. 1 GiB is a 16-bit stereo 48 kHz WAV as long as the
// frame budget.
inline constexpr uint64_t max_standard_input_bytes = uint64_t{1} << 30;

// Largest number of source frames allowed at this rate: --max-seconds worth (truncated; a positive
// limit below one frame allows none), never more than max_source_frames. 0 seconds means the
// frame budget alone.
uint64_t frame_cap(uint32_t sample_rate, double max_seconds);

// True for a rate up to max_source_rate; otherwise refuses it as unsupported, with its reason.
bool accept_source_rate(uint64_t sample_rate, DecodeRefusal& refusal, std::string& reason);

// The --max-seconds value as reasons and summaries show it: a whole number without decimals ("3600"),
// any other with the digits it needs to read back as exactly that value ("0.3", "1e-06", "0.1234567"),
// so that a positive limit never reads as 0 and a source just above it reads above it.
std::string limit_text(double max_seconds);

// Refuses as too long, with its reason naming --max-seconds or the frame budget, whichever set the
// cap. `exact` says the frame count was announced by the container rather than a running total that
// stopped as soon as it passed the cap.
void report_too_long(DecodeRefusal& refusal, std::string& reason, uint64_t frames, uint32_t sample_rate, bool exact,
                     double max_seconds);

}  // namespace kestrivo
