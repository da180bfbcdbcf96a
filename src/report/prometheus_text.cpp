#include "report/prometheus_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrivo {

namespace {

// Label values escape backslash, double quote and line feed; help text the first and the last.
std::string escaped(const std::string& text, bool quotes) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quotes)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    // Whole numbers (counts) print without a fraction; the rest as the shortest text that reads back
    // as the same double.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string sample_line(const std::string& name, const MetricLabels& labels, double value) {
    std::string line = name;
    if (!labels.empty()) {
        line += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) line += ',';
            line += labels[i].first + "=\"" + escaped(labels[i].second, true) + '"';
        }
        line += '}';
    }
    return line + ' ' + number_text(value) + '\n';
}

std::string family_head(const std::string& name, const char* type, const std::string& help) {
    return "# HELP " + name + ' ' + escaped(help, false) + "\n# TYPE " + name + ' ' + type + '\n';
}

}  // namespace

std::string metric_family(const std::string& name, const char* type, const std::string& help,
                          const std::vector<MetricSample>& samples) {
    std::string text = family_head(name, type, help);
    for (const MetricSample& sample : samples) text += sample_line(name, sample.labels, sample.value);
    return text;
}

std::string histogram_family(const std::string& name, const std::string& help, const HistogramFigures& figures) {
    std::string text = family_head(name, "histogram", help);
    for (size_t i = 0; i < figures.upper_bounds.size(); ++i)
        text += sample_line(name + "_bucket", {{"le", number_text(figures.upper_bounds[i])}},
                            static_cast<double>(figures.bucket_counts[i]));
    text += sample_line(name + "_bucket", {{"le", "+Inf"}}, static_cast<double>(figures.count));
    text += sample_line(name + "_sum", {}, figures.sum);
    text += sample_line(name + "_count", {}, static_cast<double>(figures.count));
    return text;
}

}  // namespace kestrivo
