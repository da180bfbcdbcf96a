#pragma once
#include <string>

#include "audio/audio_source.h"
#include "pipeline/analysis_settings.h"
#include "pipeline/detector_set.h"
#include "pipeline/file_result.h"
#include "runtime/speech_gate_model.h"

namespace kestrivo {

// Takes one input from decoding to its final status. Never fails: per-file problems become the result's
// status and reason. Prints nothing (a dump that could not be written is dumped false). Without detectors
// (null or empty: front end only) every decodable file ends as "PREPROC"; `gate` is null when the speech
// gate is off. Safe to run on several files at once with the same models.
FileResult process_file(AudioSource source, const AnalysisSettings& settings, const DetectorSet* detectors,
                        const SpeechGateModel* gate);

}  // namespace kestrivo
