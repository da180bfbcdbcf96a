#include "service/serve_upload.h"

#include "platform/anonymous_file.h"

namespace kestrivo {

bool UploadReceiver::begin_file(std::optional<std::string> client_name) {
    if (files_.size() >= max_files_per_request) {
        trouble_ = UploadTrouble::too_many_files;
        return false;
    }
    Upload upload;
    upload.client_name = std::move(client_name);
    const bool made = spool_.empty() ? create_memory_file(upload.file, error_)
                                     : create_unnamed_file(spool_, upload.file, error_);
    if (!made) {
        trouble_ = UploadTrouble::storage;
        return false;
    }
    files_.push_back(std::move(upload));
    return true;
}

bool UploadReceiver::append(const char* bytes, size_t size) {
    if (files_.empty()) return false;
    if (size > limit_ - total_) {
        trouble_ = UploadTrouble::over_limit;
        return false;
    }
    if (!append_bytes(files_.back().file, bytes, size, error_)) {
        trouble_ = UploadTrouble::storage;
        return false;
    }
    total_ += size;
    files_.back().bytes += size;
    return true;
}

}  // namespace kestrivo
