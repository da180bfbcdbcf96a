#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrivo {

bool read_whole_file(const std::string& path, std::string& content, std::string& error_text) {
    content.clear();
    FileDescriptor file;
    if (open_regular_file(path, file, error_text) != OpenOutcome::opened) return false;
    const long long size = file_size(file.get());
    if (size > 0) content.reserve(static_cast<size_t>(size));
    char buffer[65536];
    for (;;) {
        const long long n = read_next(file.get(), buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            error_text = std::strerror(errno);
            return false;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace kestrivo
