#include "platform/directory_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/regular_file_posix.h"

namespace kestrivo {

namespace {

bool fail(std::string& error_text, int code) {
    error_text = std::strerror(code);
    return false;
}

// Owns a directory stream over a descriptor of its own, so the handle's descriptor stays open.
class DirectoryStream {
public:
    explicit DirectoryStream(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr) {
        if (!dir_ && fd >= 0) close(fd);
    }
    ~DirectoryStream() {
        if (dir_) closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

EntryKind kind_of(int dir_fd, const char* name) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::other;
    if (S_ISLNK(st.st_mode)) return EntryKind::symbolic_link;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISREG(st.st_mode)) return EntryKind::regular_file;
    return EntryKind::other;
}

bool adopt(FileDescriptor fd, FileDescriptor& into, FileIdentity& identity, std::string& error_text) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return fail(error_text, errno);
    identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    into = std::move(fd);
    return true;
}

}  // namespace

bool DirectoryHandle::open(const std::string& path, std::string& error_text) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(error_text, errno);
    return adopt(std::move(fd), fd_, identity_, error_text);
}

OpenOutcome DirectoryHandle::open_child(const DirectoryHandle& parent, const std::string& name,
                                        std::string& error_text) {
    FileDescriptor fd(openat(parent.fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int code = errno;
        struct stat st;
        if (fstatat(parent.fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            error_text = "symbolic link (not followed)";
            return OpenOutcome::not_regular;
        }
        fail(error_text, code);
        return OpenOutcome::failed;
    }
    return adopt(std::move(fd), fd_, identity_, error_text) ? OpenOutcome::opened : OpenOutcome::failed;
}

bool DirectoryHandle::is_open() const { return static_cast<bool>(fd_); }

bool DirectoryHandle::list(std::vector<DirectoryEntry>& entries, std::string& error_text) const {
    // The stream reads its own descriptor from the start, whatever was read through this one before.
    DirectoryStream stream(openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!stream.get()) return fail(error_text, errno);
    const int fd = dirfd(stream.get());
    errno = 0;
    while (const dirent* entry = readdir(stream.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.push_back(DirectoryEntry{entry->d_name, kind_of(fd, entry->d_name)});
        errno = 0;
    }
    return errno == 0 || fail(error_text, errno);
}

OpenOutcome DirectoryHandle::open_file(const std::string& name, FileDescriptor& file, std::string& error_text,
                                       LastLink link) const {
    return open_regular_file_at(fd_.get(), name, file, error_text, link);
}

bool DirectoryHandle::replace_file(const std::string& name, const std::function<bool(int fd, std::string& error)>& fill,
                                   std::string& error_text) const {
    // A name no one else uses: this process's id and a count, created exclusively (a name planted in the
    // meantime makes the creation fail rather than be written through).
    static std::atomic<unsigned> count{0};
    const std::string temporary =
        "." + name + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(count.fetch_add(1));
    FileDescriptor fd(openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return fail(error_text, errno);
    bool ok = fill(fd.get(), error_text);
    if (ok && fsync(fd.get()) != 0) ok = fail(error_text, errno);
    // A delayed write failure shows at the close.
    if (::close(fd.release()) != 0 && ok) ok = fail(error_text, errno);
    if (ok && renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) != 0) ok = fail(error_text, errno);
    if (!ok) unlinkat(fd_.get(), temporary.c_str(), 0);
    return ok;
}

}  // namespace kestrivo
