// The model set file's reader (--model-set): whatever the file holds, it is refused with a line that
// names the file, or gives a set the detectors can be built from: every entry of "models" a member,
// each with a model file beside the set (or absolute), a finite weight above 0, and a threshold in
// [0, 1] when one is given.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "setup/model_set_file.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".json");
    const std::string& path = file.write(data, size);
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    ModelSetFile set;
    std::string error;
    if (!read_model_set(path, set, error)) {
        FUZZ_CHECK(error.rfind("model set " + path + ": ", 0) == 0);
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    // The same bytes as a JSON document of its own: one member per entry.
    const nlohmann::json document =
        nlohmann::json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    FUZZ_CHECK(!set.models.empty() && set.models.size() == document.at("models").size());
    for (const ModelSetEntry& member : set.models) {
        FUZZ_CHECK(member.model_path.size() > folder.size() || (!member.model_path.empty() && member.model_path[0] == '/'));
        FUZZ_CHECK(member.model_path.rfind(folder, 0) == 0 || member.model_path[0] == '/');
        FUZZ_CHECK(member.sidecar_path.empty() || member.sidecar_path.rfind(folder, 0) == 0 ||
                   member.sidecar_path[0] == '/');
        FUZZ_CHECK(std::isfinite(member.weight) && member.weight > 0);
    }
    FUZZ_CHECK(!set.has_threshold || (set.threshold >= 0.0f && set.threshold <= 1.0f));
    FUZZ_CHECK(set.has_threshold == document.contains("threshold"));
    return 0;
}
