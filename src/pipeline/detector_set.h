#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "runtime/detector.h"

namespace kestrivo {

// The detectors of a run: one model, or a set of models whose file scores are fused into one. A set's
// fused P(fake) is the sigmoid of the weighted mean of its members' calibrated log-odds (each member's
// P(fake), the largest over its windows, calibrated by its own sidecar); one model's P(fake) is its own.
class DetectorSet {
public:
    struct Member {
        std::unique_ptr<Detector> detector;
        double weight = 1.0;
    };

    void add(std::unique_ptr<Detector> detector, double weight);
    bool empty() const { return members_.empty(); }
    size_t size() const { return members_.size(); }
    const std::vector<Member>& members() const { return members_; }
    // The first member: its framing is the one a file's figures report.
    const Detector& primary() const { return *members_.front().detector; }

    // The file's P(fake) from one score per member, in order.
    double fuse(const std::vector<ModelScore>& scores) const;

    // The source rate at or below which some member is unreliable (the highest any names); 0: none.
    double unreliable_source_rate_hz() const;

private:
    std::vector<Member> members_;
};

}  // namespace kestrivo
