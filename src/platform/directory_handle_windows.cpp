#include "platform/directory_handle.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/native_path.h"
#include "platform/paths.h"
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

// A directory, and with `links_allowed` false not a reparse point (link or junction).
OpenOutcome plain_directory(const std::string& path, bool links_allowed, std::string& error_text) {
    const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error_text = system_error_text(GetLastError());
        return OpenOutcome::failed;
    }
    if (!links_allowed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error_text = "symbolic link (not followed)";
        return OpenOutcome::not_regular;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error_text = std::strerror(ENOTDIR);
        return OpenOutcome::failed;
    }
    return OpenOutcome::opened;
}

}  // namespace

bool DirectoryHandle::open(const std::string& path, std::string& error_text) {
    if (plain_directory(path, true, error_text) != OpenOutcome::opened) return false;
    path_ = path;
    return true;
}

OpenOutcome DirectoryHandle::open_child(const DirectoryHandle& parent, const std::string& name,
                                        std::string& error_text) {
    const std::string path = join_path(parent.path_, name);
    const OpenOutcome outcome = plain_directory(path, false, error_text);
    if (outcome == OpenOutcome::opened) path_ = path;
    return outcome;
}

bool DirectoryHandle::is_open() const { return !path_.empty(); }

bool DirectoryHandle::list(std::vector<DirectoryEntry>& entries, std::string& error_text) const {
    WIN32_FIND_DATAW data;
    FindHandle search(FindFirstFileExW(native_path(path_ + "\\*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        error_text = system_error_text(GetLastError());
        return false;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back(DirectoryEntry{utf8_path(name), kind_of(data)});
    } while (FindNextFileW(search.get(), &data));
    return true;
}

OpenOutcome DirectoryHandle::open_file(const std::string& name, FileDescriptor& file, std::string& error_text,
                                       LastLink link) const {
    return open_regular_file(join_path(path_, name), file, error_text, link);
}

bool DirectoryHandle::replace_file(const std::string& name, const std::function<bool(int fd, std::string& error)>& fill,
                                   std::string& error_text) const {
    static std::atomic<unsigned> count{0};
    const std::string temporary = join_path(
        path_, "." + name + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count.fetch_add(1)));
    const int fd = _wopen(native_path(temporary).c_str(), _O_BINARY | _O_NOINHERIT | _O_CREAT | _O_EXCL | _O_WRONLY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error_text = std::strerror(errno);
        return false;
    }
    bool ok = fill(fd, error_text);
    if (_close(fd) != 0 && ok) {
        error_text = std::strerror(errno);
        ok = false;
    }
    if (ok && !MoveFileExW(native_path(temporary).c_str(), native_path(join_path(path_, name)).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_text = system_error_text(GetLastError());
        ok = false;
    }
    if (!ok) DeleteFileW(native_path(temporary).c_str());
    return ok;
}

}  // namespace kestrivo
