#include "platform/standard_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrivo {

namespace {

constexpr size_t copy_bytes = size_t{1} << 20;

// The next piece of standard input: the count, 0 at its end, -1 on failure. A descriptor left
// non-blocking by the writer's side is waited on rather than taken as failed.
ssize_t read_input(void* buffer, size_t bytes) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, bytes);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

bool write_all(int fd, const char* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t put = write(fd, data, bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

StandardInputOutcome standard_input_file(uint64_t max_bytes, FileDescriptor& file, std::string& error) {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0) {
        error = std::strerror(errno);
        return StandardInputOutcome::failed;
    }
    if (S_ISREG(st.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        FileDescriptor same(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
        if (!same) {
            error = std::strerror(errno);
            return StandardInputOutcome::failed;
        }
        file = std::move(same);
        return StandardInputOutcome::ready;
    }
    FileDescriptor memory(memfd_create("kestrivo-standard-input", MFD_CLOEXEC));
    if (!memory) {
        error = std::strerror(errno);
        return StandardInputOutcome::failed;
    }
    std::vector<char> buffer(copy_bytes);
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read_input(buffer.data(), buffer.size());
        if (got == 0) break;
        total += got > 0 ? static_cast<uint64_t>(got) : 0;
        if (total > max_bytes) return StandardInputOutcome::too_large;
        if (got < 0 || !write_all(memory.get(), buffer.data(), static_cast<size_t>(got))) {
            error = std::strerror(errno);
            return StandardInputOutcome::failed;
        }
    }
    file = std::move(memory);
    return StandardInputOutcome::ready;
}

}  // namespace kestrivo
