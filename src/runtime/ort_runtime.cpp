/*
 * Finds the runtime library, settles on an API version and installs the result in g_ort.
 * load_ort_runtime drives it: the candidate paths go to open_ort_library, which fills a local
 * OrtLibrary, and a usable table is then bound and published. ort() reads that table, so loading
 * has to succeed before a call through it. A failed load leaves g_ort.api null, and the next call
 * tries again.
 */
#include "runtime/ort_runtime.h"

#include <cctype>
#include <cstdio>

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/gpu_runtime.h"
#include "platform/paths.h"

namespace kestrivo {

OrtRuntime g_ort;

std::vector<std::string> ort_library_candidates() {
    std::vector<std::string> candidates;
    const char* name = gpu_runtime().library_name;
    const std::string exe_dir = executable_directory();
    // An unknown executable directory drops its entry and leaves the system directories, whose
    // list ends at a null pointer.
    if (!exe_dir.empty()) candidates.push_back(join_path(exe_dir, name));
    for (const char* const* dir = system_library_directories(); *dir; ++dir) candidates.push_back(join_path(*dir, name));
    return candidates;
}

namespace {

// Reads an unsigned decimal number at `p`, saturating; returns false when there is no digit.
bool read_number(const char*& p, uint32_t& value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Capping after each digit keeps v * 10 + 9 far inside 64 bits, so a digit string of
        // whatever length cannot wrap round to a small number.
        if (v > UINT32_MAX) v = UINT32_MAX;
        ++p;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

uint32_t first_api_version(const char* version_text) {
    if (!version_text) return ORT_API_VERSION;
    const char* p = version_text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    uint32_t major = 0, minor = 0;
    // The major number is parsed just to get past it, and text after the minor number is ignored:
    // "1.22.0-dev" gives 22, while "1." has no minor number and falls back to ORT_API_VERSION.
    if (!read_number(p, major) || *p++ != '.' || !read_number(p, minor)) return ORT_API_VERSION;
    return minor < ORT_API_VERSION ? minor : ORT_API_VERSION;
}

bool open_ort_library(const std::vector<std::string>& candidates, OrtLibrary& library, std::string& error_text) {
    library = OrtLibrary{};
    // The runtime records usage events (files under $HOME and /tmp, uploads) unless this is set before
    // it loads; nothing of a run may leave the machine.
    if (!set_process_variable("ORT_DISABLE_TELEMETRY", "1")) {
        error_text = "cannot switch off the runtime's telemetry (ORT_DISABLE_TELEMETRY)";
        return false;
    }
    // The search ends at the first library that opens. If a later step fails on it, the remaining
    // candidates are not tried.
    for (const std::string& path : candidates) {
        library.module = open_library_at(path);
        if (library.module) break;
    }
    if (!library.module) {
        error_text = gpu_runtime().load_failure;
        return false;
    }
    const auto get_api_base = reinterpret_cast<OrtGetApiBaseFn>(library_symbol(library.module, "OrtGetApiBase"));
    if (!get_api_base) {
        error_text = std::string("OrtGetApiBase not found in ") + gpu_runtime().library_name;
        return false;
    }
    const OrtApiBase* base = get_api_base();
    if (!base) {
        error_text = "OrtGetApiBase returned null";
        return false;
    }
    // The version text only picks the starting version and feeds the banner, so a library without
    // it can still be used.
    const char* text = base->GetVersionString ? base->GetVersionString() : nullptr;
    if (text) {
        library.has_version_text = true;
        library.version_text = text;
    }
    // GetApi returns null for a version the library does not offer, so the request steps down
    // until one is answered. With a header at 24 and the text "1.22.0" it asks for 22, then 21,
    // and so on.
    for (uint32_t version = first_api_version(text);; --version) {
        library.api = base->GetApi(version);
        if (library.api) {
            library.version = version;
            return true;
        }
        // Leaving here, before the decrement, keeps the unsigned version from wrapping below 0; a
        // start at 0 is tried once.
        if (version <= 1) break;
    }
    error_text = std::string(gpu_runtime().library_name) + " provides no compatible ORT API version; update the " +
                 gpu_runtime().library_word + " or rebuild against its onnxruntime_c_api.h";
    return false;
}

std::string ort_version_banner(const OrtLibrary& library) {
    if (library.version == ORT_API_VERSION) return {};
    char line[512];
    std::snprintf(line, sizeof line, "[model] Using ORT API v%u (header v%d, %s \"%s\")\n", library.version,
                  ORT_API_VERSION, gpu_runtime().library_word,
                  library.has_version_text ? library.version_text.c_str() : "?");
    return line;
}

bool load_ort_runtime(std::string& notice, std::string& error_text) {
    if (g_ort.api) return true;
    OrtLibrary library;
    const bool ok = open_ort_library(ort_library_candidates(), library, error_text);
    // Recorded even when a later step failed, because the opened library stays loaded.
    if (library.module) g_ort.module = library.module;
    if (!ok) return false;
    g_ort.fn = bind_ort_functions(library.api);
    // Set after the functions are bound, since a non-null api makes later calls return at once and
    // rely on ort().
    g_ort.api = library.api;
    notice = ort_version_banner(library);
    return true;
}

}  // namespace kestrivo
