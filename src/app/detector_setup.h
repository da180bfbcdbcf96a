#pragma once
#include <string>

#include "runtime/detector_model.h"
#include "runtime/ort_environment.h"

namespace kestrivo {

// The start-up of the detector, with its "[model]" lines on standard error: the runtime's version
// banner when it applies, then the line naming the model and its wiring, or the two refusal lines.
// Opens the environment when no model has yet.
bool set_up_detector(const DetectorSettings& settings, OrtEnvironment& environment, DetectorModel& detector,
                     std::string& error_text);

}  // namespace kestrivo
