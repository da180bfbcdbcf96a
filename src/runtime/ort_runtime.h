#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ort_api.h"

namespace kestrivo {

// The one loaded ONNX Runtime of the process: its function table, process-wide because the library is
// loaded once and never unloaded. Sessions live in an OrtEnvironment (ort_environment.h), not here. The
// runtime counts as loaded exactly when `api` is set.
struct OrtRuntime {
    void* module = nullptr;       // the loaded library; never unloaded
    const OrtApi* api = nullptr;  // the negotiated function table
    OrtFunctions fn;              // typed members of `api`
};

extern OrtRuntime g_ort;

// The typed function table of the loaded runtime. Valid only after load_ort_runtime succeeded.
inline const OrtFunctions& ort() { return g_ort.fn; }

// A runtime library found and negotiated, not yet installed as the process's runtime.
struct OrtLibrary {
    void* module = nullptr;
    const OrtApi* api = nullptr;
    uint32_t version = 0;  // the API version the table answered to
    bool has_version_text = false;
    std::string version_text;
};

// Where the runtime is looked for, in order: beside the executable, then the system's library directories.
std::vector<std::string> ort_library_candidates();

// The API version asked for first, from the library's version text ("1.22.0" asks for 22, capped at
// ORT_API_VERSION); null or unparsed text asks for ORT_API_VERSION.
uint32_t first_api_version(const char* version_text);

// Switches the runtime's telemetry off in this process's environment, then loads the first candidate that
// opens, takes its API base and settles the version. `module` is filled
// as soon as a library opened, even when a later step fails.
bool open_ort_library(const std::vector<std::string>& candidates, OrtLibrary& library, std::string& error_text);

// The informational line printed when the version obtained is not ORT_API_VERSION; empty otherwise.
std::string ort_version_banner(const OrtLibrary& library);

// Makes g_ort.api usable: at once when already loaded, otherwise loads and negotiates, handing back the
// version banner in `notice` when it applies.
bool load_ort_runtime(std::string& notice, std::string& error_text);

}  // namespace kestrivo
