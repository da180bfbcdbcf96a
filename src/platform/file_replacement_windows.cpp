#include "platform/file_replacement.h"

#include <windows.h>

#include "platform/native_path.h"
#include "platform/system_error_windows.h"

namespace kestrivo {

namespace {

bool fail(std::string& error_text, DWORD code) {
    error_text = system_error_text(code);
    return false;
}

}  // namespace

bool replace_file(const std::string& path, std::string_view content, std::string& error_text) {
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Part of a long name will do: the temporary's name must stay within the system's limit too.
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 200);
    // CREATE_NEW: a name someone else made (or planted as a link) is never written through.
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = native_path(folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(attempt) + ".tmp");
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        const DWORD code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && (code != ERROR_FILE_EXISTS || attempt == 100)) return fail(error_text, code);
    }
    DWORD code = ERROR_SUCCESS;
    while (!content.empty() && code == ERROR_SUCCESS) {
        const DWORD part = content.size() > 0x40000000 ? 0x40000000u : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!WriteFile(file, content.data(), part, &written, nullptr))
            code = GetLastError();
        else if (written == 0)
            code = ERROR_DISK_FULL;
        else
            content.remove_prefix(written);
    }
    if (code == ERROR_SUCCESS && !FlushFileBuffers(file)) code = GetLastError();
    if (!CloseHandle(file) && code == ERROR_SUCCESS) code = GetLastError();
    if (code == ERROR_SUCCESS &&
        MoveFileExW(temporary.c_str(), native_path(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (code == ERROR_SUCCESS) code = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(error_text, code);
}

}  // namespace kestrivo
