#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "pipeline/file_result.h"

namespace kestrivo {

// What the service counts for /metrics: answers by status code, analysed files by verdict, how long
// decoding and inference took per file, and the connections open and refused. Safe to update from every thread.
class ServiceMetrics {
public:
    void count_answer(int status_code);
    // Connections: one accepted and served, one served to its end, one refused at the connection limit
    // or for want of a descriptor.
    void connection_opened();
    void connection_closed();
    void count_refused_connection();
    int open_connections() const;
    // One analysed file: its verdict and its decode and inference seconds.
    void count_file(const FileResult& result);

    // The whole exposition text, with the two gauges read at the time of asking.
    std::string prometheus_text(int queue_length, int in_flight) const;

private:
    static constexpr std::array<double, 12> bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
    struct Histogram {
        std::array<uint64_t, bounds.size()> at_or_below{};
        uint64_t count = 0;
        double sum = 0.0;
        void observe(double seconds);
    };

    mutable std::mutex mutex_;
    std::map<int, uint64_t> answers_;
    int open_connections_ = 0;
    uint64_t refused_connections_ = 0;
    std::map<std::string, uint64_t> verdicts_;
    Histogram decode_;
    Histogram inference_;
};

}  // namespace kestrivo
