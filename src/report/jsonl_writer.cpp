#include "report/jsonl_writer.h"

#include <cstdio>

namespace kestrivo {

bool JsonlFile::open(const std::string& path, bool append, const RunFacts& facts, std::string& error_text) {
    path_ = path;
    facts_ = facts;
    failed_ = false;
    size_t kept = 0;
    if (file_.open(path, append, error_text) && (!append || file_.cut_after_last_line_feed(kept, error_text)))
        return true;
    file_.close();
    return false;
}

void JsonlFile::write_record(const std::string& name, const FileResult& result) {
    if (!file_.is_open()) return;
    std::string error;
    if (!file_.write(json_line(result_json(name, result, facts_)), error)) note_failure(error);
}

void JsonlFile::close() {
    std::string error;
    if (!file_.close(&error)) note_failure(error);
}

void JsonlFile::note_failure(const std::string& error_text) {
    if (!failed_) std::fprintf(stderr, "[jsonl] Cannot write to %s: %s\n", path_.c_str(), error_text.c_str());
    failed_ = true;
}

}  // namespace kestrivo
