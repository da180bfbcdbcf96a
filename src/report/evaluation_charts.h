#pragma once
#include <string>
#include <vector>

#include "report/evaluation.h"

namespace kestrivo {

// A marked point of the ROC curve: a share of real files called AI, a share of fake files caught, and
// the words beside it.
struct RocMark {
    double false_ai = 0.0;
    double caught = 0.0;
    std::string label;
};

// The shares of real files called AI and of fake files caught by a threshold t (a score at or above t
// is AI).
RocMark roc_point(const std::vector<LabelledScore>& scores, double t);

// The evaluation's charts as inline SVG, with their axes and tick values.

// The ROC curve, from the highest threshold to the lowest, with the EER point ("eer-point") and the
// run's operating point ("threshold-point") marked and labelled. The curve is drawn inside its frame
// with a margin, so a perfect one (up the left edge, along the top) still shows.
std::string roc_chart(const std::vector<LabelledScore>& scores, const RocMark& eer, const RocMark& operating);

// Files per score bin and kind (20 bins over [0, 1]) on a count axis, with the run's threshold as a
// line labelled `threshold_label`.
std::string histogram_chart(const std::vector<LabelledScore>& scores, double threshold,
                            const std::string& threshold_label);

}  // namespace kestrivo
