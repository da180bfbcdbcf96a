#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool system_failure(std::string& error_text) {
    error_text = std::strerror(errno);
    return false;
}

// Cuts the file back to its last line feed and tells the length left. Reads backwards in blocks, so a
// long file costs one block.
bool cut_unterminated_tail(int fd, off_t size, off_t& length, std::string& error_text) {
    length = size;
    char block[4096];
    off_t end = size;
    while (end > 0) {
        const off_t start = end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
        const ssize_t got = pread(fd, block, static_cast<size_t>(end - start), start);
        if (got != end - start) return got < 0 ? system_failure(error_text) : (error_text = "short read", false);
        const std::string text(block, static_cast<size_t>(got));
        const size_t kept = complete_lines_length(text);
        if (kept > 0 || start == 0) {
            length = start + static_cast<off_t>(kept);
            return length == size || ftruncate(fd, length) == 0 || system_failure(error_text);
        }
        end = start;
    }
    return true;
}

}  // namespace

size_t complete_lines_length(const std::string& text) {
    const size_t last = text.rfind('\n');
    return last == std::string::npos ? 0 : last + 1;
}

RecordFile::~RecordFile() {
    std::string ignored;
    close(ignored);
}

bool RecordFile::open(const std::string& path, bool append, std::string& error_text) {
    std::string ignored;
    close(ignored);
    // Appending reads the tail back, so that file is opened for reading too. Pipes and devices (a results
    // stream on /dev/stdout) have no tail to mend.
    const int flags = O_CREAT | O_CLOEXEC | (append ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) return system_failure(error_text);
    struct stat st;
    off_t length = 0;
    if (fstat(fd_, &st) != 0) {
        system_failure(error_text);
    } else if (!append || !S_ISREG(st.st_mode) || cut_unterminated_tail(fd_, st.st_size, length, error_text)) {
        was_empty_ = length == 0;
        return true;
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool RecordFile::write(const std::string& text, std::string& error_text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return system_failure(error_text);
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool RecordFile::close(std::string& error_text) {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || system_failure(error_text);
}
