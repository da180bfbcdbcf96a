#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kestrivo {

// One model of a set: its file, its sidecar (empty: the usual search beside the model) and its weight.
struct ModelSetEntry {
    std::string model_path;
    std::string sidecar_path;
    double weight = 1.0;
};

// A set of detectors whose scores are fused, as a JSON file names it:
//   {"models": [{"model": "a.onnx", "sidecar": "a.json", "weight": 2}, {"model": "b.onnx"}], "threshold": 0.4}
// Relative paths are taken from the set file's folder. "threshold" is the set's own default threshold.
struct ModelSetFile {
    std::vector<ModelSetEntry> models;
    bool has_threshold = false;
    float threshold = 0.5f;
};

// Most bytes a set file may hold: thousands of entries.
inline constexpr size_t max_model_set_bytes = size_t{1} << 20;

// Reads and checks a set file (a regular file, or a link to one, of at most max_model_set_bytes; a
// device or a FIFO is refused without waiting): at least one model, each with a non-empty "model", an optional "sidecar",
// a finite weight above 0 (default 1), and a threshold in [0, 1] when one is given. False with one line
// naming what is wrong.
bool read_model_set(const std::string& path, ModelSetFile& set, std::string& error_text);

}  // namespace kestrivo
