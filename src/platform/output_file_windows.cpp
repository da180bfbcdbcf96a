#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/file_kind_windows.h"
#include "platform/native_path.h"
#include "platform/standard_stream.h"
#include "platform/system_error_windows.h"

namespace kestrivo {

namespace {

bool fail(std::string& error_text) {
    error_text = std::strerror(errno);
    return false;
}

}  // namespace

bool OutputFile::open(const std::string& path, bool append, std::string& error_text) {
    close();
    // Standard output is taken as the shell set it up, in binary.
    if (is_standard_stream(path)) {
        _setmode(_fileno(stdout), _O_BINARY);
        fd_ = _dup(_fileno(stdout));
        if (fd_ < 0) return fail(error_text);
        regular_ = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))) == FILE_TYPE_DISK;
        return true;
    }
    // The reparse point itself is opened, never what it points to; nothing is cut before the file is
    // known to be a plain disk file.
    const HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_text = system_error_text(GetLastError());
        return false;
    }
    std::string kind;
    if (!plain_disk_file(handle, kind)) {
        error_text = kind;
        CloseHandle(handle);
        return false;
    }
    if (!append && !SetEndOfFile(handle)) {
        error_text = system_error_text(GetLastError());
        CloseHandle(handle);
        return false;
    }
    // Binary: the reports' line ends are written as they are.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (append ? _O_APPEND : 0));
    if (fd_ < 0) {
        error_text = "cannot make a descriptor for the file";
        CloseHandle(handle);
        return false;
    }
    regular_ = true;
    return true;
}

bool OutputFile::read_content(std::string& content, std::string& error_text) {
    content.clear();
    if (!regular_) return true;
    if (_lseeki64(fd_, 0, SEEK_SET) < 0) return fail(error_text);
    char buffer[65536];
    for (;;) {
        const int n = _read(fd_, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) return fail(error_text);
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool OutputFile::truncate(size_t length, std::string& error_text) {
    if (!regular_) return true;
    const errno_t code = _chsize_s(fd_, static_cast<long long>(length));
    if (code == 0) return true;
    errno = code;
    return fail(error_text);
}

bool OutputFile::cut_after_last_line_feed(size_t& length, std::string& error_text) {
    length = 0;
    if (!regular_) return true;
    const long long size = _lseeki64(fd_, 0, SEEK_END);
    if (size < 0) return fail(error_text);
    char block[4096];
    for (long long end = size; end > 0;) {
        const long long start =
            end > static_cast<long long>(sizeof block) ? end - static_cast<long long>(sizeof block) : 0;
        const long long got =
            read_at(fd_, block, static_cast<size_t>(end - start), static_cast<unsigned long long>(start));
        if (got != end - start)
            return got < 0 ? (error_text = "read failed", false) : (error_text = "short read", false);
        const size_t kept = complete_lines_length(std::string_view(block, static_cast<size_t>(got)));
        if (kept > 0) {
            length = static_cast<size_t>(start) + kept;
            break;
        }
        end = start;
    }
    return length == static_cast<size_t>(size) || truncate(length, error_text);
}

bool OutputFile::write(std::string_view text, std::string& error_text) {
    while (!text.empty()) {
        const unsigned part = text.size() > 0x40000000 ? 0x40000000u : static_cast<unsigned>(text.size());
        const int n = _write(fd_, text.data(), part);
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail(error_text);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool OutputFile::close(std::string* error_text) {
    if (fd_ < 0) return true;
    const int result = _close(fd_);
    fd_ = -1;
    if (result != 0 && error_text) *error_text = std::strerror(errno);
    return result == 0;
}

}  // namespace kestrivo
