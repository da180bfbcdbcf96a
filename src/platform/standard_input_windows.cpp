#include "platform/standard_input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/system_error_windows.h"

namespace kestrivo {

namespace {

constexpr unsigned copy_bytes = 1u << 20;

// A new file in the temporary folder that the system deletes when its last handle closes.
bool temporary_file(FileDescriptor& file, std::string& error) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"kst", 0, name) == 0) {
        error = system_error_text(GetLastError());
        return false;
    }
    const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = system_error_text(GetLastError());
        DeleteFileW(name);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        error = "cannot make a descriptor for the file";
        CloseHandle(handle);
        return false;
    }
    file = FileDescriptor(fd);
    return true;
}

bool write_all(int fd, const char* data, unsigned bytes) {
    while (bytes > 0) {
        const int put = _write(fd, data, bytes);
        if (put <= 0) return false;
        data += put;
        bytes -= static_cast<unsigned>(put);
    }
    return true;
}

}  // namespace

StandardInputOutcome standard_input_file(uint64_t max_bytes, FileDescriptor& file, std::string& error) {
    const int in = _fileno(stdin);
    _setmode(in, _O_BINARY);
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(in))) == FILE_TYPE_DISK &&
        _lseeki64(in, 0, SEEK_CUR) == 0) {
        FileDescriptor same(_dup(in));
        if (!same) {
            error = std::strerror(errno);
            return StandardInputOutcome::failed;
        }
        file = std::move(same);
        return StandardInputOutcome::ready;
    }
    FileDescriptor copy;
    if (!temporary_file(copy, error)) return StandardInputOutcome::failed;
    std::vector<char> buffer(copy_bytes);
    uint64_t total = 0;
    for (;;) {
        const int got = _read(in, buffer.data(), copy_bytes);
        if (got == 0) break;
        total += got > 0 ? static_cast<uint64_t>(got) : 0;
        if (total > max_bytes) return StandardInputOutcome::too_large;
        if (got < 0 || !write_all(copy.get(), buffer.data(), static_cast<unsigned>(got))) {
            error = std::strerror(errno);
            return StandardInputOutcome::failed;
        }
    }
    file = std::move(copy);
    return StandardInputOutcome::ready;
}

}  // namespace kestrivo
