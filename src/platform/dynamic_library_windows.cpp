#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/native_path.h"
#include "platform/system_error_windows.h"

namespace kestrivo {

void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); }

void* open_library_at(const std::string& absolute_path) {
    // A drive path ("C:\...") or a UNC path only; the library's own dependencies (DirectML.dll) come from
    // its folder and the system's, never from the current directory or PATH.
    const bool absolute = (absolute_path.size() > 2 && absolute_path[1] == ':' &&
                           (absolute_path[2] == '\\' || absolute_path[2] == '/')) ||
                          absolute_path.rfind("\\\\", 0) == 0;
    if (!absolute) return nullptr;
    return LoadLibraryExW(native_path(absolute_path).c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

std::string last_library_error() {
    const DWORD code = GetLastError();
    return code != 0 ? system_error_text(code) : "";
}

void* library_symbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

std::string library_file_of(const void* symbol) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(symbol), &module))
        return {};
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    const std::string path = utf8_path(buffer);
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

const char* const* system_library_directories() {
    // The runtime is taken from beside the executable only.
    static const char* const directories[] = {nullptr};
    return directories;
}

}  // namespace kestrivo
