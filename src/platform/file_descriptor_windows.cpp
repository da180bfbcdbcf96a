#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/file_kind_windows.h"
#include "platform/native_path.h"
#include "platform/system_error_windows.h"

namespace kestrivo {

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) _close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) _close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileDescriptor::duplicate() const { return fd_ >= 0 ? _dup(fd_) : -1; }

OpenOutcome open_regular_file(const std::string& path, FileDescriptor& file, std::string& error, LastLink link) {
    // The reparse point itself is opened, never what it points to, unless the link is to be followed;
    // directories open too, to be named.
    const DWORD reparse = link == LastLink::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    const HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      reparse | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = system_error_text(GetLastError());
        return OpenOutcome::failed;
    }
    if (!plain_disk_file(handle, error)) {
        CloseHandle(handle);
        return OpenOutcome::not_regular;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = "cannot make a descriptor for the file";
        CloseHandle(handle);
        return OpenOutcome::failed;
    }
    file = FileDescriptor(fd);
    return OpenOutcome::opened;
}

long long read_next(int fd, void* buffer, size_t bytes) {
    const unsigned part = bytes > 0x40000000 ? 0x40000000u : static_cast<unsigned>(bytes);
    return _read(fd, buffer, part);
}

long long read_at(int fd, void* buffer, size_t bytes, unsigned long long offset) {
    const HANDLE handle = handle_of(fd);
    // A positioned read moves a synchronous handle's offset; it is put back, as pread leaves it.
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD part = bytes > 0x40000000 ? 0x40000000u : static_cast<DWORD>(bytes);
    const bool ok = ReadFile(handle, buffer, part, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    return ok ? static_cast<long long>(got) : -1;
}

long long seek_to(int fd, long long offset, int whence) { return _lseeki64(fd, offset, whence); }

long long file_size(int fd) { return _filelengthi64(fd); }

}  // namespace kestrivo
