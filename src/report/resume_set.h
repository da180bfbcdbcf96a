#pragma once
#include <cstddef>
#include <set>
#include <string>

namespace kestrivo {

// The form in which a file's name and an earlier run's name for it compare: the CSV guard undone, and
// repeated separators taken as one (an older run's `in//a.wav` is this run's `in/a.wav`).
std::string resume_key(const std::string& name);

// The file names of an earlier run's CSV rows, as they were before the CSV field rule was applied.
class ResumeSet {
public:
    // Adds a key in its resume_key form; an empty key or one already present is not added.
    void insert(const std::string& key);

    // True when `path` is listed, compared in the resume_key form. A path that itself starts with an
    // apostrophe and a guarded byte is written exactly like the path without that apostrophe, so it is
    // looked up as that path.
    bool contains(const std::string& path) const;

    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    // With a JSON Lines file beside the CSV: a file the CSV lists but `line_names` (the JSON Lines file's
    // names) does not is no longer skipped, so it is analysed again and both files come to cover the same
    // files; row_without_line tells it, so that its CSV row is not written twice. Returns how many.
    size_t require_lines(const std::set<std::string>& line_names);
    bool row_without_line(const std::string& path) const;

private:
    std::set<std::string> keys_;  // byte-wise ordered
    std::set<std::string> rows_without_lines_;
};

// Reads the CSV file at `path`: the first record is the header, every further record gives its
// filename field as a key. Records are read whole, quoted fields may span lines; an unfinished last
// record (no line feed after it, or a quoted field never closed) gives no key. Reports on standard
// error with the "[resume]" tag (how many entries were loaded only when `announce`); a file that cannot be
// opened (missing, a link, anything but a regular file) leaves the set empty.
void load_resume_set(const std::string& path, ResumeSet& set, bool announce = true);

// Under --resume with --jsonl: the files `set` lists but the JSON Lines file at `jsonl_path` (holding
// `line_names`) does not are analysed again (ResumeSet::require_lines); says how many on standard error.
void require_json_lines(ResumeSet& set, const std::set<std::string>& line_names, const std::string& jsonl_path);

}  // namespace kestrivo
