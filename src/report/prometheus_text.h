#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrivo {

// Metrics in Prometheus's text exposition format (version 0.0.4): each family's HELP and TYPE lines, then
// its samples. Label values are escaped as the format asks (backslash, double quote, line feed).

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

struct MetricSample {
    MetricLabels labels;
    double value = 0.0;
};

// A counter or gauge family (`type` "counter" or "gauge"); a family without samples still says its type.
std::string metric_family(const std::string& name, const char* type, const std::string& help,
                          const std::vector<MetricSample>& samples);

// A histogram: per finite upper bound the count of observations at or below it (cumulative), then the
// +Inf bucket, the sum and the count.
struct HistogramFigures {
    std::vector<double> upper_bounds;    // ascending
    std::vector<uint64_t> bucket_counts;  // observations at or below each bound, one per bound
    uint64_t count = 0;
    double sum = 0.0;
};
std::string histogram_family(const std::string& name, const std::string& help, const HistogramFigures& figures);

}  // namespace kestrivo
