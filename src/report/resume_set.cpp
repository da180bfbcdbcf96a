#include "report/resume_set.h"

#include <cstdio>
#include <string_view>

#include "platform/paths.h"
#include "platform/whole_file.h"
#include "report/csv_field.h"
#include "report/csv_records.h"

namespace kestrivo {

namespace {

// Reads one CSV record from `text` at `pos` and returns its first field with the quoting undone; the
// rest of the record is consumed so that a quoted line feed in a later field does not start a record.
// False at the end of the text.
bool read_first_field(std::string_view text, size_t& pos, std::string& field) {
    if (pos >= text.size()) return false;
    field.clear();
    int column = 0;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '\n') break;
        if (c == ',') {
            ++column;
            continue;
        }
        std::string segment;
        if (c == '"') {
            while (pos < text.size()) {
                char q = text[pos++];
                if (q == '"') {
                    if (pos < text.size() && text[pos] == '"') {
                        segment += '"';
                        ++pos;
                    } else {
                        break;
                    }
                } else {
                    segment += q;
                }
            }
        } else {
            segment += c;
            while (pos < text.size() && text[pos] != ',' && text[pos] != '\n') segment += text[pos++];
            // A line ended in CR LF keeps no CR at the end of its last field.
            if ((pos == text.size() || text[pos] == '\n') && !segment.empty() && segment.back() == '\r')
                segment.pop_back();
        }
        if (column == 0) field += segment;
    }
    return true;
}

}  // namespace

std::string resume_key(const std::string& name) { return single_separators(strip_csv_guard(name)); }

void ResumeSet::insert(const std::string& key) {
    if (!key.empty()) keys_.insert(resume_key(key));
}

bool ResumeSet::contains(const std::string& path) const { return keys_.count(resume_key(path)) > 0; }

bool ResumeSet::row_without_line(const std::string& path) const {
    return rows_without_lines_.count(resume_key(path)) > 0;
}

size_t ResumeSet::require_lines(const std::set<std::string>& line_names) {
    std::set<std::string> lines;
    for (const std::string& name : line_names) lines.insert(resume_key(name));
    for (auto key = keys_.begin(); key != keys_.end();) {
        if (lines.count(*key) == 0) {
            rows_without_lines_.insert(*key);
            key = keys_.erase(key);
        } else {
            ++key;
        }
    }
    return rows_without_lines_.size();
}

void load_resume_set(const std::string& path, ResumeSet& set, bool announce) {
    // Only a regular file is read: a FIFO would hang the run and a device such as /dev/zero never end.
    std::string content, error;
    if (!read_whole_file(path, content, error)) {
        std::fprintf(stderr, "[resume] Cannot open: %s\n", path.c_str());
        return;
    }
    // An unfinished last record is no row: its file was not completely recorded and is analysed again
    // (the results file drops that record when it is opened for appending).
    const std::string_view records(content.data(), complete_records_length(content));
    size_t pos = 0;
    std::string field;
    if (read_first_field(records, pos, field)) {
        while (read_first_field(records, pos, field)) set.insert(strip_csv_guard(field));
    }
    if (announce) std::fprintf(stderr, "[resume] Loaded %zu entries from %s\n\n", set.size(), path.c_str());
}

void require_json_lines(ResumeSet& set, const std::set<std::string>& line_names, const std::string& jsonl_path) {
    const size_t missing = set.require_lines(line_names);
    if (missing > 0)
        std::fprintf(stderr, "[resume] %zu file(s) with a CSV row have no line in %s: analysed again for it\n\n",
                     missing, jsonl_path.c_str());
}

}  // namespace kestrivo
