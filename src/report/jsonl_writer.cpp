#include "report/jsonl_writer.h"

#include <cstdio>

#include "platform/file_replacement.h"
#include "report/jsonl_records.h"
#include "report/results_record.h"

namespace kestrivo {

bool JsonlFile::open(const std::string& path, bool append, const RunFacts& facts, std::string& error_text) {
    path_ = path;
    facts_ = facts;
    failed_ = false;
    names_.clear();
    length_ = 0;
    if (!append) drop_results_record(path);
    if (file_.open(path, append, error_text) && (!append || keep_sound_lines(error_text)) &&
        keep_results_record(path, facts, append, error_text))
        return true;
    file_.close();
    return false;
}

bool JsonlFile::keep_sound_lines(std::string& error_text) {
    std::string content;
    if (!file_.read_content(content, error_text)) return false;
    JsonlRecords records = read_jsonl_records(content);
    names_ = std::move(records.names);
    if (records.damaged > 0) {
        std::fprintf(stderr, "[jsonl] %zu damaged line(s) taken out of %s; their files are analysed again\n",
                     records.damaged, path_.c_str());
        length_ = records.sound_lines.size();
        // The file is rewritten whole, so a kill on the way leaves the old one, and opened again.
        return replace_file(path_, records.sound_lines, error_text) && file_.open(path_, true, error_text);
    }
    length_ = records.complete_length;
    return length_ == content.size() || file_.truncate(length_, error_text);
}

void JsonlFile::write_record(const std::string& name, const FileResult& result) {
    if (!file_.is_open()) return;
    // A line written in part would run into the next one: it is cut off.
    std::string error;
    if (!file_.write_record(json_line(result_json(name, result, facts_)), length_, error)) note_failure(error);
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
