#include "platform/figure_text.h"

#include <cstdio>
#include <cstdlib>

namespace kestrivo {

namespace {

// Beyond this many decimals a figure switches to significant digits: a tiny number would need hundreds.
constexpr int most_decimals = 20;

double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string significant_figure(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace

std::string fixed_figure(double value, int decimals) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void strict_figures(double smaller, double larger, int decimals, std::string& smaller_text, std::string& larger_text) {
    for (int d = decimals; d <= most_decimals; ++d) {
        smaller_text = fixed_figure(smaller, d);
        larger_text = fixed_figure(larger, d);
        if (read_back(smaller_text) < read_back(larger_text)) return;
    }
    smaller_text = significant_figure(smaller, 17);
    larger_text = significant_figure(larger, 17);
}

std::string figure_above(double value, double bound, int decimals) {
    for (int d = decimals; d <= most_decimals; ++d) {
        std::string text = fixed_figure(value, d);
        if (read_back(text) > bound) return text;
    }
    return significant_figure(value, 17);
}

std::string exact_figure(double value) {
    for (int digits = 6; digits < 17; ++digits) {
        std::string text = significant_figure(value, digits);
        if (read_back(text) == value) return text;
    }
    return significant_figure(value, 17);
}

}  // namespace kestrivo
