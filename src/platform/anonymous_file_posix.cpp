#include "platform/anonymous_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrivo {

bool create_memory_file(FileDescriptor& file, std::string& error) {
    file = FileDescriptor(memfd_create("kestrivo-upload", MFD_CLOEXEC));
    if (file) return true;
    error = std::strerror(errno);
    return false;
}

bool create_unnamed_file(const std::string& directory, FileDescriptor& file, std::string& error) {
    file = FileDescriptor(open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file) return true;
    error = directory + ": " + std::strerror(errno);
    return false;
}

bool append_bytes(const FileDescriptor& file, const char* bytes, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t written = write(file.get(), bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace kestrivo
