#pragma once

namespace kestrivo {

// Softmax probability of label `index` over the first `count` values (count >= 1, index < count), in
// double: exp(values[index] - max) / sum of exp(values[i] - max).
double label_softmax(const float* values, int count, int index);

// The log-odds of label `index` under the same softmax: values[index] - log(sum of exp(values[i]) over
// the other labels); for two labels, the difference of the two values. +infinity for a single label.
double label_log_odds(const float* values, int count, int index);

// sigmoid(scale * log_odds + bias): a calibrated probability from log-odds.
double calibrated_probability(double log_odds, double scale, double bias);

// log(p / (1 - p)), clamped to +-40 so that a probability of exactly 0 or 1 stays finite.
double probability_log_odds(double p);

}  // namespace kestrivo
