#include "runtime/label_softmax.h"

#include <cmath>

namespace kestrivo {

double label_softmax(const float* values, int count, int index) {
    double m = values[0];
    for (int i = 1; i < count; ++i)
        if (static_cast<double>(values[i]) > m) m = values[i];
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += std::exp(static_cast<double>(values[i]) - m);
    return std::exp(static_cast<double>(values[index]) - m) / sum;
}

}  // namespace kestrivo
