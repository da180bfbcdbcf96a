#include "service/serve_metrics.h"

#include <vector>

#include "report/prometheus_text.h"

namespace kestrivo {

void ServiceMetrics::Histogram::observe(double seconds) {
    for (size_t i = 0; i < bounds.size(); ++i)
        if (seconds <= bounds[i]) ++at_or_below[i];
    ++count;
    sum += seconds;
}

void ServiceMetrics::count_answer(int status_code) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++answers_[status_code];
}

void ServiceMetrics::connection_opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++open_connections_;
}

void ServiceMetrics::connection_closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_connections_;
}

void ServiceMetrics::count_refused_connection() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refused_connections_;
}

int ServiceMetrics::open_connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_connections_;
}

void ServiceMetrics::count_file(const FileResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++verdicts_[status_word(result.status)];
    decode_.observe(result.decode_seconds);
    // Files that never reached a model (refused, no speech with the gate off...) add no inference time.
    if (result.inference_seconds > 0.0) inference_.observe(result.inference_seconds);
}

std::string ServiceMetrics::prometheus_text(int queue_length, int in_flight) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<MetricSample> answers, verdicts;
    for (const auto& [code, count] : answers_)
        answers.push_back({{{"code", std::to_string(code)}}, static_cast<double>(count)});
    for (const auto& [verdict, count] : verdicts_)
        verdicts.push_back({{{"verdict", verdict}}, static_cast<double>(count)});
    const auto figures = [](const Histogram& h) {
        return HistogramFigures{{bounds.begin(), bounds.end()}, {h.at_or_below.begin(), h.at_or_below.end()}, h.count,
                                h.sum};
    };
    return metric_family("kestrivo_http_requests_total", "counter", "HTTP requests answered, by status code",
                         answers) +
           metric_family("kestrivo_files_total", "counter", "Files analysed, by verdict", verdicts) +
           histogram_family("kestrivo_decode_seconds", "Seconds per file to decode and resample to 16 kHz",
                            figures(decode_)) +
           histogram_family("kestrivo_inference_seconds", "Seconds per file in the speech gate and the detectors",
                            figures(inference_)) +
           metric_family("kestrivo_queue_length", "gauge",
                         "Analysis requests admitted and not yet on a worker (receiving or waiting)",
                         {{{}, static_cast<double>(queue_length)}}) +
           metric_family("kestrivo_in_flight_requests", "gauge", "Analysis requests on a worker now",
                         {{{}, static_cast<double>(in_flight)}}) +
           metric_family("kestrivo_open_connections", "gauge", "Connections being served now",
                         {{{}, static_cast<double>(open_connections_)}}) +
           metric_family("kestrivo_refused_connections_total", "counter",
                         "Connections refused at the connection limit or for want of a file descriptor",
                         {{{}, static_cast<double>(refused_connections_)}});
}

}  // namespace kestrivo
