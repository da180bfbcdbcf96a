/*
 * Turns a row of raw label scores into a probability or log-odds, taking the maximum out before
 * exponentiating so that large scores do not overflow, and converts between the two.
 */
#include "runtime/label_softmax.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrivo {

double label_softmax(const float* values, int count, int index) {
    double m = values[0];
    for (int i = 1; i < count; ++i)
        if (static_cast<double>(values[i]) > m) m = values[i];
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += std::exp(static_cast<double>(values[i]) - m);
    return std::exp(static_cast<double>(values[index]) - m) / sum;
}

double label_log_odds(const float* values, int count, int index) {
    if (count < 2) return std::numeric_limits<double>::infinity();
    double m = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i)
        if (i != index) m = std::max(m, static_cast<double>(values[i]));
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        if (i != index) sum += std::exp(static_cast<double>(values[i]) - m);
    // Adding m back undoes the shift: for scores {1, 3} and index 1, m = 1 and sum = 1, giving 3 -
    // (1 + 0) = 2.
    return static_cast<double>(values[index]) - (m + std::log(sum));
}

double calibrated_probability(double log_odds, double scale, double bias) {
    return 1.0 / (1.0 + std::exp(-(scale * log_odds + bias)));
}

double probability_log_odds(double p) {
    constexpr double limit = 40.0;
    // Written as a negation so that NaN also lands here.
    if (!(p > 0.0)) return -limit;
    if (!(p < 1.0)) return limit;
    return std::clamp(std::log(p) - std::log1p(-p), -limit, limit);
}

}  // namespace kestrivo
