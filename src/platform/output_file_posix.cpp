#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/standard_stream.h"
#include "platform/file_kind_posix.h"

namespace kestrivo {

namespace {

bool fail(std::string& error_text) {
    error_text = std::strerror(errno);
    return false;
}

}  // namespace

bool OutputFile::open(const std::string& path, bool append, std::string& error_text) {
    close();
    // Standard output is taken as the shell set it up: a pipe, a terminal or a file.
    if (is_standard_stream(path)) {
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return fail(error_text);
        struct stat st;
        regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
        return true;
    }
    // No link is followed and no FIFO waited on; nothing is cut before the file is known to be a regular
    // file, so a device or FIFO at the path is left as it was.
    const int flags = O_CLOEXEC | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (append ? O_RDWR | O_APPEND : O_WRONLY);
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        const int code = errno;
        // O_NOFOLLOW reports a link as ELOOP, a FIFO without a reader gives ENXIO: say what is there.
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error_text = "symbolic link (not followed)";
            return false;
        }
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            error_text = std::string("not a regular file (") + file_kind_name(st.st_mode) + ")";
            return false;
        }
        errno = code;
        return fail(error_text);
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        fail(error_text);
        close();
        return false;
    }
    regular_ = S_ISREG(st.st_mode);
    if (!regular_) {
        error_text = std::string("not a regular file (") + file_kind_name(st.st_mode) + ")";
        close();
        return false;
    }
    if (!append && ftruncate(fd_, 0) != 0) {
        fail(error_text);
        close();
        return false;
    }
    return true;
}

bool OutputFile::read_content(std::string& content, std::string& error_text) {
    content.clear();
    if (!regular_) return true;
    if (lseek(fd_, 0, SEEK_SET) < 0) return fail(error_text);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_text);
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool OutputFile::truncate(size_t length, std::string& error_text) {
    if (!regular_) return true;
    return ftruncate(fd_, static_cast<off_t>(length)) == 0 || fail(error_text);
}

bool OutputFile::cut_after_last_line_feed(size_t& length, std::string& error_text) {
    length = 0;
    if (!regular_) return true;
    const off_t size = lseek(fd_, 0, SEEK_END);
    if (size < 0) return fail(error_text);
    char block[4096];
    for (off_t end = size; end > 0;) {
        const off_t start = end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
        const ssize_t got = pread(fd_, block, static_cast<size_t>(end - start), start);
        if (got < 0 && errno == EINTR) continue;
        if (got != end - start) return got < 0 ? fail(error_text) : (error_text = "short read", false);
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
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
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
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && error_text) *error_text = std::strerror(errno);
    return result == 0;
}

}  // namespace kestrivo
