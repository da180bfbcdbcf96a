#include "audio/source_limits.h"

#include <cstdio>

uint64_t frame_cap(uint32_t sample_rate, double max_seconds) {
    if (!(max_seconds > 0.0)) return 0;
    const long double p = static_cast<long double>(sample_rate) * static_cast<long double>(max_seconds);
    if (p >= 18446744073709551615.0L) return 0;
    return static_cast<uint64_t>(p);  // below 1 gives 0, which also means no limit
}

void report_too_long(std::string& status, std::string& reason, uint64_t frames, uint32_t sample_rate,
                     bool exact, double max_seconds) {
    char text[160];
    if (exact && sample_rate != 0)
        std::snprintf(text, sizeof text, "src %.1f s > --max-seconds %.0f (0 disables)",
                      static_cast<double>(frames) / static_cast<double>(sample_rate), max_seconds);
    else
        std::snprintf(text, sizeof text, "src >= %.0f s > --max-seconds %.0f (0 disables)", max_seconds,
                      max_seconds);
    status = "TOO_LONG";
    reason = text;
}
