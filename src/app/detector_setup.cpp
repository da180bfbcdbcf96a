#include "app/detector_setup.h"

#include <cstdio>
#include <string>

namespace kestrivo {

bool set_up_detector(const DetectorSettings& settings, OrtEnvironment& environment, DetectorModel& detector,
                     std::string& error_text) {
    std::string notice;
    const bool environment_open = environment.open(notice, error_text);
    if (!notice.empty()) std::fputs(notice.c_str(), stderr);
    if (environment_open && detector.open(environment, settings, error_text)) {
        std::fprintf(stderr, "[model] %s\n", detector.description().c_str());
        return true;
    }
    std::fprintf(stderr, "[model] %s\n", error_text.c_str());
    std::fprintf(stderr,
                 "[model] Cannot classify without a model. Fix the model/runtime, pass --model "
                 "<file.onnx>, or use --preproc for front-end only.\n");
    return false;
}

}  // namespace kestrivo
