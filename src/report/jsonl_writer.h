#pragma once
#include <cstddef>
#include <set>
#include <string>

#include "pipeline/file_result.h"
#include "platform/output_file.h"
#include "report/result_json.h"

namespace kestrivo {

// The JSON Lines results file: one object per file, each written whole with one write as soon as the
// file is done. The first failed write is reported once on standard error and remembered, like the CSV
// file's, and whatever part of the line was written is cut off again, so the file keeps whole lines.
// Beside it, "<file>.meta.json" records what made it (results_record.h).
class JsonlFile {
public:
    // Truncates, or with `append` keeps every sound line: a torn last line is cut, and complete lines
    // that are not JSON objects with a file name (left by an older run that failed mid-line) are taken
    // out, the file rewritten whole without them. Then writes the record beside it, or with `append`
    // checks that it agrees with `facts`. False with the reason.
    bool open(const std::string& path, bool append, const RunFacts& facts, std::string& error_text);
    bool is_open() const { return file_.is_open(); }

    // The names of the files whose lines were there when the file was opened for appending.
    const std::set<std::string>& names() const { return names_; }

    // Does nothing when no file is open.
    void write_record(const std::string& name, const FileResult& result);
    void close();
    bool failed() const { return failed_; }

private:
    bool keep_sound_lines(std::string& error_text);
    void note_failure(const std::string& error_text);

    OutputFile file_;
    std::string path_;
    RunFacts facts_;
    std::set<std::string> names_;
    size_t length_ = 0;  // bytes of whole lines
    bool failed_ = false;
};

}  // namespace kestrivo
