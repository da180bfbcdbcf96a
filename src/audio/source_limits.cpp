#include "audio/source_limits.h"

#include <cmath>
#include <cstdio>

#include "platform/figure_text.h"

namespace kestrivo {

namespace {

// --max-seconds worth of frames, in extended precision.
long double seconds_in_frames(uint32_t sample_rate, double max_seconds) {
    return static_cast<long double>(sample_rate) * static_cast<long double>(max_seconds);
}

bool seconds_set_the_cap(uint32_t sample_rate, double max_seconds) {
    return max_seconds > 0.0 &&
           seconds_in_frames(sample_rate, max_seconds) < static_cast<long double>(max_source_frames);
}

}  // namespace

uint64_t frame_cap(uint32_t sample_rate, double max_seconds) {
    if (!seconds_set_the_cap(sample_rate, max_seconds)) return max_source_frames;
    return static_cast<uint64_t>(seconds_in_frames(sample_rate, max_seconds));
}

bool accept_source_rate(uint64_t sample_rate, DecodeRefusal& refusal, std::string& reason) {
    if (sample_rate <= max_source_rate) return true;
    char text[96];
    std::snprintf(text, sizeof text, "sample rate %llu Hz above the %llu Hz limit",
                  static_cast<unsigned long long>(sample_rate), static_cast<unsigned long long>(max_source_rate));
    refusal = DecodeRefusal::unsupported;
    reason = text;
    return false;
}

std::string limit_text(double max_seconds) {
    return std::nearbyint(max_seconds) == max_seconds ? fixed_figure(max_seconds, 0) : exact_figure(max_seconds);
}

void report_too_long(DecodeRefusal& refusal, std::string& reason, uint64_t frames, uint32_t sample_rate, bool exact,
                     double max_seconds) {
    char text[160];
    // A source only just over a limit gets the decimals that show it over: "src 16777.2161 s > 16777.2160 s".
    const double seconds = sample_rate != 0 ? static_cast<double>(frames) / static_cast<double>(sample_rate) : 0.0;
    if (sample_rate != 0 && !seconds_set_the_cap(sample_rate, max_seconds)) {
        const double budget = static_cast<double>(max_source_frames) / static_cast<double>(sample_rate);
        if (exact) {
            std::string source, limit;
            strict_figures(budget, seconds, 1, limit, source);
            std::snprintf(text, sizeof text, "src %s s > %s s decode budget (%llu frames at %u Hz)", source.c_str(),
                          limit.c_str(), static_cast<unsigned long long>(max_source_frames), sample_rate);
        } else {
            std::snprintf(text, sizeof text, "src > %.1f s decode budget (%llu frames at %u Hz)", budget,
                          static_cast<unsigned long long>(max_source_frames), sample_rate);
        }
    } else if (exact && sample_rate != 0) {
        std::snprintf(text, sizeof text, "src %s s > --max-seconds %s (0 disables)",
                      figure_above(seconds, max_seconds, 1).c_str(), limit_text(max_seconds).c_str());
    } else {
        const std::string limit = limit_text(max_seconds);
        std::snprintf(text, sizeof text, "src >= %s s > --max-seconds %s (0 disables)", limit.c_str(), limit.c_str());
    }
    refusal = DecodeRefusal::too_long;
    reason = text;
}

}  // namespace kestrivo
