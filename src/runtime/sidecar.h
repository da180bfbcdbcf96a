#pragma once
#include <cstdint>
#include <string>

#include "runtime/detector_model.h"

inline constexpr const char* DEFAULT_SIDECAR_FILE = "mirelund_preproc.json";

// Presence bits of the keys the reader found; all six is SIDECAR_ALL_KEYS.
enum SidecarKey : unsigned {
    SIDECAR_NORM_EPS = 1,
    SIDECAR_LABEL_INDEX_REAL = 2,
    SIDECAR_LABEL_INDEX_FAKE = 4,
    SIDECAR_WINDOW_SECONDS = 8,
    SIDECAR_MIN_SEGMENT_SECONDS = 16,
    SIDECAR_MIN_INPUT_SAMPLES = 32,
    SIDECAR_ALL_KEYS = 63,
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

// Reads the wiring keys present in the file into `model` and reports them in `mask`. Returns false,
// leaving `model` as it was and errno telling why, when the file cannot be read.
bool read_sidecar(const std::string& path, DetectorModel& model, unsigned& mask);

// The fail-closed rules: a dynamic model needs its own complete sidecar with sane values, and a
// segment length no shorter than its input floor; for every model, norm_eps must be finite and above 0.
bool apply_sidecar_rules(const DetectorModel& model, bool read_ok, unsigned mask,
                         const std::string& sidecar_path, bool is_fallback, const std::string& model_path,
                         std::string& error_text);

// Seconds at 16 kHz to samples, to the nearest integer with halves away from zero; 0 for anything not
// positive (NaN included), saturating for values beyond the range of the result.
uint64_t seconds_to_samples_16k(double seconds);
