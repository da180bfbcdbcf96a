#include "audio/source_file.h"

namespace kestrivo {

bool open_source_file(const std::string& path, FileDescriptor& file, const char* cannot_open_reason,
                      DecodeRefusal& refusal, std::string& reason, LastLink link) {
    std::string error;
    const OpenOutcome outcome = open_regular_file(path, file, error, link);
    if (outcome == OpenOutcome::opened) return true;
    refusal = DecodeRefusal::unreadable;
    reason = outcome == OpenOutcome::not_regular ? error : std::string(cannot_open_reason) + ": " + error;
    return false;
}

}  // namespace kestrivo
