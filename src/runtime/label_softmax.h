#pragma once

namespace kestrivo {

// Softmax probability of label `index` over the first `count` values (count >= 1, index < count), in
// double: exp(values[index] - max) / sum of exp(values[i] - max).
double label_softmax(const float* values, int count, int index);

}  // namespace kestrivo
