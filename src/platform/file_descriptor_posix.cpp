#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_kind_posix.h"
#include "platform/regular_file_posix.h"

namespace kestrivo {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileDescriptor::duplicate() const { return fd_ >= 0 ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

OpenOutcome open_regular_file_at(int directory_fd, const std::string& name, FileDescriptor& file, std::string& error,
                                 LastLink link) {
    const int no_follow = link == LastLink::refuse ? O_NOFOLLOW : 0;
    FileDescriptor fd(openat(directory_fd, name.c_str(), O_RDONLY | no_follow | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd) {
        const int code = errno;
        // O_NOFOLLOW reports a link as ELOOP; a socket cannot be opened at all (ENXIO). A followed link
        // that leads nowhere has the system's reason.
        const int look = link == LastLink::refuse ? AT_SYMLINK_NOFOLLOW : 0;
        if (fstatat(directory_fd, name.c_str(), &st, look) == 0 && !S_ISREG(st.st_mode)) {
            error = S_ISLNK(st.st_mode) ? "symbolic link (not followed)"
                                        : std::string("not a regular file (") + file_kind_name(st.st_mode) + ")";
            return OpenOutcome::not_regular;
        }
        error = std::strerror(code);
        return OpenOutcome::failed;
    }
    if (fstat(fd.get(), &st) != 0) {
        error = std::strerror(errno);
        return OpenOutcome::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("not a regular file (") + file_kind_name(st.st_mode) + ")";
        return OpenOutcome::not_regular;
    }
    file = std::move(fd);
    return OpenOutcome::opened;
}

OpenOutcome open_regular_file(const std::string& path, FileDescriptor& file, std::string& error, LastLink link) {
    return open_regular_file_at(AT_FDCWD, path, file, error, link);
}

long long read_next(int fd, void* buffer, size_t bytes) { return read(fd, buffer, bytes); }

long long read_at(int fd, void* buffer, size_t bytes, unsigned long long offset) {
    return pread(fd, buffer, bytes, static_cast<off_t>(offset));
}

long long seek_to(int fd, long long offset, int whence) { return lseek(fd, static_cast<off_t>(offset), whence); }

long long file_size(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace kestrivo
