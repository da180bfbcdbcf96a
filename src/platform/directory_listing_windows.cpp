#include "platform/directory_listing.h"

#include <windows.h>

#include "platform/native_path.h"
#include "platform/system_error_windows.h"

namespace kestrivo {

namespace {

// Owns a directory search.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

EntryKind kind_of(const WIN32_FIND_DATAW& data) {
    // A reparse point (symbolic link or junction) is reported as a link, whatever it points to.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::symbolic_link;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
    return EntryKind::regular_file;
}

}  // namespace

bool list_directory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error) {
    WIN32_FIND_DATAW data;
    FindHandle search(FindFirstFileExW(native_path(directory + "\\*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        error = system_error_text(GetLastError());
        return false;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back(DirectoryEntry{utf8_path(name), kind_of(data)});
    } while (FindNextFileW(search.get(), &data));
    return true;
}

}  // namespace kestrivo
