#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// "1 MiB", "64 KiB" or "100 bytes".
std::string size_text(size_t bytes) {
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Reads the open file to its end, or until more than `max_bytes` (0: no bound) have come.
bool read_open_file(const FileDescriptor& file, size_t max_bytes, std::string& content, std::string& error_text) {
    content.clear();
    const auto too_large = [&] {
        error_text = "larger than " + size_text(max_bytes);
        return false;
    };
    const long long size = file_size(file.get());
    if (max_bytes > 0 && size > 0 && static_cast<unsigned long long>(size) > max_bytes) return too_large();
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
        if (max_bytes > 0 && content.size() > max_bytes) return too_large();
    }
}

}  // namespace

bool read_whole_file(const std::string& path, std::string& content, std::string& error_text) {
    content.clear();
    FileDescriptor file;
    return open_regular_file(path, file, error_text) == OpenOutcome::opened &&
           read_open_file(file, 0, content, error_text);
}

bool read_named_file(const std::string& path, size_t max_bytes, std::string& content, std::string& error_text) {
    content.clear();
    FileDescriptor file;
    return open_regular_file(path, file, error_text, LastLink::follow) == OpenOutcome::opened &&
           read_open_file(file, max_bytes, content, error_text);
}

}  // namespace kestrivo
