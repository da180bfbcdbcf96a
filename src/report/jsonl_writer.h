#pragma once
#include <string>

#include "pipeline/file_result.h"
#include "platform/output_file.h"
#include "report/result_json.h"

namespace kestrivo {

// The JSON Lines results file: one object per file, each written whole as soon as the file is done.
// The first failed write is reported once on standard error and remembered, like the CSV file's.
class JsonlFile {
public:
    // Truncates, or with `append` keeps every complete line (a torn last line is cut). False with the
    // system's reason.
    bool open(const std::string& path, bool append, const RunFacts& facts, std::string& error_text);
    bool is_open() const { return file_.is_open(); }

    // Does nothing when no file is open.
    void write_record(const std::string& name, const FileResult& result);
    void close();
    bool failed() const { return failed_; }

private:
    void note_failure(const std::string& error_text);

    OutputFile file_;
    std::string path_;
    RunFacts facts_;
    bool failed_ = false;
};

}  // namespace kestrivo
