#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/detector.h"

namespace kestrivo {

inline constexpr const char* default_sidecar_file = "mirelund_preproc.json";

// Presence bits of the keys the reader found; all six is sidecar_all_keys.
enum SidecarKey : unsigned {
    sidecar_norm_eps = 1,
    sidecar_label_index_real = 2,
    sidecar_label_index_fake = 4,
    sidecar_window_seconds = 8,
    sidecar_min_segment_seconds = 16,
    sidecar_min_input_samples = 32,
    sidecar_all_keys = 63,
};

struct SidecarChoice {
    std::string path;
    bool is_fallback = false;  // the default sidecar in `fallback_directory`, not one of the model's own
    bool named = false;        // named by --sidecar: it must be read, never silently replaced by defaults
};

// The model path with its last extension replaced by ".json" (a dot in a directory name is no extension).
std::string sidecar_beside_model(const std::string& model_path);

// --sidecar when given; else the file beside the model when it is an existing non-directory; else the
// default file in `fallback_directory` (existence not tested).
SidecarChoice select_sidecar(const std::string& model_path, const std::string& sidecar_option,
                             const std::string& fallback_directory);

// Most bytes a sidecar may hold; its keys take a few hundred.
inline constexpr size_t max_sidecar_bytes = size_t{1} << 20;

// Reads the wiring keys present in the file into `model` and reports them in `mask`. Returns false,
// leaving `model` as it was and `error_text` telling why, when the file cannot be read: it is missing,
// not a regular file (a device or a FIFO, refused without waiting) or larger than max_sidecar_bytes.
bool read_sidecar(const std::string& path, DetectorWiring& model, unsigned& mask, std::string& error_text);

// The fail-closed rules: a dynamic model needs its own complete sidecar with sane values, and a
// segment length no shorter than its input floor; for every model, norm_eps must be finite and above 0.
bool apply_sidecar_rules(const DetectorWiring& model, bool read_ok, unsigned mask, const std::string& sidecar_path,
                         bool is_fallback, const std::string& model_path, std::string& error_text);

// Seconds at 16 kHz to samples, to the nearest integer with halves away from zero; 0 for anything not
// positive (NaN included), saturating for values beyond the range of the result.
uint64_t seconds_to_samples_16k(double seconds);

}  // namespace kestrivo
