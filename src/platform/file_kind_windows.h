#pragma once
#include <windows.h>

#include <string>

namespace kestrivo {

// True for a plain disk file; otherwise `kind` says what the handle is, in the words the POSIX build
// uses: "symbolic link (not followed)" for a reparse point, "not a regular file (directory)", ...
inline bool plain_disk_file(HANDLE handle, std::string& kind) {
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return true;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        kind = "symbolic link (not followed)";
    else
        kind = std::string("not a regular file (") +
               ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "directory"
                : type == FILE_TYPE_CHAR                           ? "character device"
                : type == FILE_TYPE_PIPE                           ? "FIFO"
                                                                   : "special file") +
               ")";
    return false;
}

}  // namespace kestrivo
