#include "report/resume_set.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/paths.h"
#include "report/csv_field.h"

namespace {

// Reads one CSV record and returns its first field with the quoting undone; the rest of the record is
// consumed so that a quoted line feed in a later field does not start a record. False at end of input.
bool read_first_field(std::istreambuf_iterator<char>& in, std::istreambuf_iterator<char> end,
                      std::string& field) {
    if (in == end) return false;
    field.clear();
    int column = 0;
    while (in != end) {
        char c = *in++;
        if (c == '\n') break;
        if (c == ',') {
            ++column;
            continue;
        }
        std::string text;
        if (c == '"') {
            while (in != end) {
                char q = *in++;
                if (q == '"') {
                    if (in != end && *in == '"') {
                        text += '"';
                        ++in;
                    } else {
                        break;
                    }
                } else {
                    text += q;
                }
            }
        } else {
            text += c;
            while (in != end && *in != ',' && *in != '\n') text += *in++;
            // A line ended in CR LF keeps no CR at the end of its last field.
            if ((in == end || *in == '\n') && !text.empty() && text.back() == '\r') text.pop_back();
        }
        if (column == 0) field += text;
    }
    return true;
}

}  // namespace

void ResumeSet::insert(const std::string& key) {
    if (!key.empty()) keys_.insert(key);
}

bool ResumeSet::contains(const std::string& path) const { return keys_.count(strip_csv_guard(path)) > 0; }

void load_resume_set(const std::string& path, ResumeSet& set) {
    // A directory opens for reading here but holds no rows: it is no resume file.
    std::ifstream file(path, std::ios::binary);
    if (!file || is_directory(path)) {
        std::fprintf(stderr, "[resume] Cannot open: %s\n", path.c_str());
        return;
    }
    std::istreambuf_iterator<char> in(file), end;
    std::string field;
    if (read_first_field(in, end, field)) {
        while (read_first_field(in, end, field)) set.insert(strip_csv_guard(field));
    }
    std::fprintf(stderr, "[resume] Loaded %zu entries from %s\n\n", set.size(), path.c_str());
}
