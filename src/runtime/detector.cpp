/*
 * Creates an OnnxDetector and returns it as a Detector only once its open has succeeded; otherwise
 * the object is destroyed and null returned.
 */
#include "runtime/detector.h"

#include "runtime/onnx_detector.h"

namespace kestrivo {

std::unique_ptr<Detector> open_detector(const OrtEnvironment& environment, const DetectorSettings& settings,
                                        std::string& error_text) {
    auto detector = std::make_unique<OnnxDetector>();
    if (!detector->open(environment, settings, error_text)) return nullptr;
    return detector;
}

}  // namespace kestrivo
