#include "audio/source_file.h"

bool open_source_file(const std::string& path, FileDescriptor& file, const char* cannot_open_reason,
                      std::string& status, std::string& reason) {
    std::string error;
    const OpenOutcome outcome = open_regular_file(path, file, error);
    if (outcome == OpenOutcome::opened) return true;
    status = "UNREADABLE";
    reason = outcome == OpenOutcome::not_regular ? error : cannot_open_reason;
    return false;
}
