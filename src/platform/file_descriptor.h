#pragma once
#include <cstddef>
#include <string>

namespace kestrivo {

// Owns an open file descriptor and closes it on every exit path.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // A second descriptor of the same open file (close-on-exec) for a library that closes what it is
    // given; -1 when the system refuses.
    int duplicate() const;
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

enum class OpenOutcome {
    opened,       // a regular file, open for reading
    not_regular,  // a symbolic link or another kind of file; `error` says which
    failed,       // the system refused; `error` holds its reason
};

// What a symbolic link in a path's last component stands for: itself, refused (what a walk meets, and
// every file the program opens by itself), or what it points to (an input the user named, as `find -H`
// takes it).
enum class LastLink { refuse, follow };

// Opens an input once, never through a symbolic link in its last component unless `link` follows it,
// never waiting (a FIFO with no writer), and keeps it only when the opened file itself is a regular file.
// Whatever is swapped in at the path afterwards, the descriptor still reads the file that was checked.
// Reasons: "symbolic link (not followed)", "not a regular file (FIFO)", ... or the system's text.
OpenOutcome open_regular_file(const std::string& path, FileDescriptor& file, std::string& error,
                              LastLink link = LastLink::refuse);

// Reads on an open descriptor; each returns what the system call returns (bytes, 0 at the end, -1).
long long read_next(int fd, void* buffer, size_t bytes);                           // at the file offset
long long read_at(int fd, void* buffer, size_t bytes, unsigned long long offset);  // offset unchanged
long long seek_to(int fd, long long offset, int whence);                           // new offset or -1
long long file_size(int fd);                                                       // -1 when unknown

}  // namespace kestrivo
