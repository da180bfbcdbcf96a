#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace kestrivo {

void restrict_library_search() {}

void* open_library_at(const std::string& absolute_path) {
    if (absolute_path.empty() || absolute_path[0] != '/') return nullptr;
    return dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string last_library_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

void* library_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

std::string library_file_of(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    const std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* const* system_library_directories() {
    static const char* const directories[] = {
#if defined(__x86_64__)
        "/lib/x86_64-linux-gnu",
        "/usr/lib/x86_64-linux-gnu",
#elif defined(__aarch64__)
        "/lib/aarch64-linux-gnu",
        "/usr/lib/aarch64-linux-gnu",
#endif
        "/lib",
        "/usr/lib",
        nullptr
    };
    return directories;
}

}  // namespace kestrivo
