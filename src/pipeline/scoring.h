#pragma once
#include <string>
#include <vector>

#include "pipeline/windowing.h"
#include "runtime/detector_model.h"

namespace kestrivo {

// The samples of one native-length segment, as a new array.
std::vector<float> extract_segment(const std::vector<float>& signal, const Segment& segment);

// Scores every window of the static plan, each from its own (normalised) copy, into `window_p_fake` (one
// score per window, in order) and returns the largest P(fake). Stops at the first failing window with the
// detector's error text.
bool score_all_windows(const std::vector<float>& signal, const FramePlan& plan, const DetectorModel& detector,
                       double& p_fake, std::vector<float>& window_p_fake, std::string& error_text);

// The same over native-length segments.
bool score_all_windows(const std::vector<float>& signal, const std::vector<Segment>& segments,
                       const DetectorModel& detector, double& p_fake, std::vector<float>& window_p_fake,
                       std::string& error_text);

}  // namespace kestrivo
