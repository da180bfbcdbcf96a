#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace kestrivo {

// One file of a request: its bytes in a file without a name (in memory, or in the spool folder), and the
// name the client gave it, which is only ever echoed in the answer, never used as a path.
struct Upload {
    FileDescriptor file;
    std::optional<std::string> client_name;
    uint64_t bytes = 0;
};

// How receiving a request's files ended, when it did not end well.
enum class UploadTrouble {
    none,
    over_limit,      // the body grew past --max-upload-bytes (413)
    too_many_files,  // more parts than max_files_per_request (413)
    storage,         // no file could be made or written to hold it (500); `error` says why
};

inline constexpr size_t max_files_per_request = 256;

// Takes the body of one request, file by file, as the connection receives it, and never holds more than the
// limit: every byte goes straight into the current file.
class UploadReceiver {
public:
    UploadReceiver(uint64_t byte_limit, std::string spool_directory)
        : limit_(byte_limit), spool_(std::move(spool_directory)) {}

    // Starts the next file; false (with the trouble noted) when it cannot be held.
    bool begin_file(std::optional<std::string> client_name);
    // Adds bytes to the current file; false when they are over the limit or cannot be stored.
    bool append(const char* bytes, size_t size);

    std::vector<Upload>& files() { return files_; }
    uint64_t total_bytes() const { return total_; }
    UploadTrouble trouble() const { return trouble_; }
    const std::string& error() const { return error_; }

private:
    uint64_t limit_;
    std::string spool_;
    uint64_t total_ = 0;
    std::vector<Upload> files_;
    UploadTrouble trouble_ = UploadTrouble::none;
    std::string error_;
};

}  // namespace kestrivo
