#pragma once
#include <string>

#include "pipeline/analysis_settings.h"
#include "pipeline/file_result.h"
#include "runtime/detector_model.h"
#include "runtime/speech_gate_model.h"

namespace kestrivo {

// Takes one file from decoding to its final status. Never fails: per-file problems become the result's
// status and reason. Prints nothing (a dump that could not be written is dumped false). Without a detector
// (front end only) every decodable file ends as "PREPROC"; `gate` is null when the speech gate is off.
FileResult process_file(const std::string& path, const AnalysisSettings& settings, const DetectorModel* detector,
                        const SpeechGateModel* gate);

}  // namespace kestrivo
