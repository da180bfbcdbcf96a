#pragma once
#include <cstdint>
#include <string>

// Largest number of source frames allowed by --max-seconds at this rate; 0 means no limit.
uint64_t frame_cap(uint32_t sample_rate, double max_seconds);

// Sets status "TOO_LONG" and its reason. `exact` says the frame count was announced by the container
// rather than a running total that stopped as soon as it passed the cap.
void report_too_long(std::string& status, std::string& reason, uint64_t frames, uint32_t sample_rate,
                     bool exact, double max_seconds);
