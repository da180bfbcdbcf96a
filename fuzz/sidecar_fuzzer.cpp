// The wiring sidecar's reader and the rules a dynamic model's sidecar must pass: whatever the file
// holds, a sidecar that passes gives values the segment planner can work with.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "runtime/sidecar.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".json");
    const std::string& path = file.write(data, size);
    DetectorWiring model;
    model.is_dynamic = true;
    unsigned mask = 0;
    std::string error_text;
    const bool read_ok = read_sidecar(path, model, mask, error_text);
    FUZZ_CHECK(read_ok || size > max_sidecar_bytes);
    FUZZ_CHECK((mask & ~static_cast<unsigned>(sidecar_all_keys)) == 0);
    error_text.clear();
    if (apply_sidecar_rules(model, read_ok, mask, path, false, "model.onnx", error_text)) {
        FUZZ_CHECK(mask == sidecar_all_keys);
        FUZZ_CHECK(model.norm_eps > 0 && model.window_seconds > 0 && model.min_segment_seconds >= 0);
        FUZZ_CHECK(model.min_input_samples >= 1 && seconds_to_samples_16k(model.window_seconds) > 0);
    } else {
        FUZZ_CHECK(!error_text.empty());
    }
    return 0;
}
