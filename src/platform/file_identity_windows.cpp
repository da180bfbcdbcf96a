#include "platform/file_identity.h"

#include <windows.h>

#include "platform/file_kind_windows.h"
#include "platform/native_path.h"

namespace kestrivo {

namespace {

// Opens for no access at all: enough to read a file's or folder's identity.
HANDLE open_to_identify(const std::string& path, bool follow_link) {
    return CreateFileW(native_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

void read_identity(HANDLE handle, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return;
    id.device = info.dwVolumeSerialNumber;
    id.file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace

FileIdentity identify_file(const std::string& path, bool follow_link) {
    FileIdentity id;
    HANDLE handle = open_to_identify(path, follow_link);
    if (handle != INVALID_HANDLE_VALUE) {
        id.exists = true;
        id.regular = plain_disk_file(handle, id.kind);
        BY_HANDLE_FILE_INFORMATION info{};
        id.directory = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        read_identity(handle, id);
        CloseHandle(handle);
        return id;
    }
    // Not there yet: its folder and its name say where it would be made. Names differ in letter case
    // only on file systems that keep them apart, which Windows' own do not.
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    NativePath name = native_path(slash == std::string::npos ? path : path.substr(slash + 1));
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    id.name = utf8_path(name);
    handle = open_to_identify(folder, true);
    if (handle == INVALID_HANDLE_VALUE) {
        id.name = path;
        return id;
    }
    read_identity(handle, id);
    CloseHandle(handle);
    return id;
}

}  // namespace kestrivo
