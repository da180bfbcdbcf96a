#pragma once
#include <memory>
#include <optional>

#include "pipeline/engine.h"
#include "report/result_json.h"
#include "setup/run_options.h"

namespace kestrivo {

// Opens one detector in an open environment, with its "[model]" line on standard error naming the model
// and its wiring, or the two refusal lines. Null on refusal.
std::unique_ptr<Detector> set_up_detector(const OrtEnvironment& environment, const DetectorSettings& settings,
                                          std::string& error_text);

// The start-up of the run's detectors into `engine`, with their "[model]" lines: the runtime's version
// banner when it applies, then a line per model, or the two refusal lines. One model (--model, or the
// default beside the executable) or the models of a set file (--model-set, with a line of its own first).
// On success `facts` names them, and `model_threshold` holds the model's (or the set's) own threshold when
// it names one.
bool set_up_detectors(const RunOptions& options, Engine& engine, RunFacts& facts,
                      std::optional<float>& model_threshold);

}  // namespace kestrivo
