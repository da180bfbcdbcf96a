#pragma once
#include "pipeline/file_result.h"

namespace kestrivo {

// The rule that keeps files with too little speech from the detector: when the gate ran and found
// strictly less than `min_speech` seconds, the file ends as "NO_SPEECH" with its figures in the reason.
// Returns true when it ended the file.
bool apply_speech_rule(FileResult& result, double min_speech);

}  // namespace kestrivo
