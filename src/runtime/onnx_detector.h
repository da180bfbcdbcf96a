#pragma once
#include <string>

#include "runtime/detector.h"
#include "runtime/ort_session.h"

namespace kestrivo {

// A detector that is an ONNX audio classifier: input 0 a float tensor [1, n] of 16 kHz samples (n fixed, or
// free for a native-length model), output 0 one score per label on its last axis.
class OnnxDetector final : public Detector {
public:
    // Opens the model in an open environment and wires it from its sidecar.
    bool open(const OrtEnvironment& environment, const DetectorSettings& settings, std::string& error_text);

    bool score_windows(const float* samples, size_t count, size_t length, float* p_fake,
                       std::string& error_text) const override;
    const DetectorWiring& wiring() const override { return wiring_; }
    // The model path, the provider, the window or segment figures, the sidecar read and the model's own
    // threshold when it has one.
    const std::string& description() const override { return description_; }

    // The open session, for callers that run it themselves (benchmarks timing the runtime alone).
    OrtSession* session() const { return session_.get(); }

private:
    // One run over `count` windows as the batch axis; count is 1 for a model without a free batch axis.
    bool run_batch(const float* samples, size_t count, size_t length, float* p_fake, std::string& error_text) const;

    ModelSession session_;
    DetectorWiring wiring_;
    std::string description_;
};

}  // namespace kestrivo
