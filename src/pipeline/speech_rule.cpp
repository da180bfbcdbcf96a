#include "pipeline/speech_rule.h"

#include <cstddef>
#include <cstdio>

namespace kestrivo {

bool apply_speech_rule(FileResult& result, double min_speech) {
    if (!result.vad_ran || !(result.speech_s < min_speech)) return false;
    char reason[96];
    std::snprintf(reason, sizeof reason, "speech %.2fs < %.2fs min (%zu/%zu chunks)", result.speech_s, min_speech,
                  static_cast<size_t>(result.vad_speech_chunks), static_cast<size_t>(result.vad_chunks));
    result.status = Status::no_speech;
    result.reason = reason;
    return true;
}

}  // namespace kestrivo
