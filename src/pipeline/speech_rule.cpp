#include "pipeline/speech_rule.h"

#include <string>

#include "platform/figure_text.h"

namespace kestrivo {

bool apply_speech_rule(FileResult& result, double min_speech) {
    if (!result.vad_ran || !(result.speech_s < min_speech)) return false;
    // Two decimals, or more where two would make the figures read equal ("2.496s < 2.500s").
    std::string speech, minimum;
    strict_figures(result.speech_s, min_speech, 2, speech, minimum);
    result.status = Status::no_speech;
    result.reason = "speech " + speech + "s < " + minimum + "s min (" + std::to_string(result.vad_speech_chunks) + "/" +
                    std::to_string(result.vad_chunks) + " chunks)";
    return true;
}

}  // namespace kestrivo
