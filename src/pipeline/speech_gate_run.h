#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "runtime/speech_gate_model.h"

namespace kestrivo {

// The gate run of one file: counts the chunks whose P(speech) reaches `threshold` (a NaN never does) and
// fills the result's gate figures (vad_ran .. vad_p_head_count, speech_regions) on success only; on failure returns
// false with the failing step's text and leaves them untouched.
bool run_speech_gate(const std::vector<float>& signal, const SpeechGateModel& gate, float threshold, FileResult& result,
                     std::string& error_text);

}  // namespace kestrivo
