#pragma once
#include <cstddef>
#include <string>

#include "pipeline/file_result.h"
#include "platform/output_file.h"

namespace kestrivo {

extern const char* const csv_header_line;

// One file's row, "\n" included: the full shape for a complete file, the short shape (name, verdict,
// notes) for a failed or TOO_LONG file.
std::string format_csv_row(const std::string& name, const FileResult& result);

// The results file. Every row goes to disk with one write as soon as it is made, so an interrupted run
// leaves each finished file's row on disk and never half a row. The first failed write is reported once
// on standard error and remembered, so the run can refuse to call itself a success; the part of the row
// that did get written is cut off again, so the file keeps only complete rows.
class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Truncates and writes the header, or with `append` keeps the complete rows already there (an
    // unfinished last row is cut off, so its file is analysed again) and writes the header only when the
    // file is new or empty. A file started afresh loses the record of the run that made it before
    // (results_record.h) until keep_results_record writes this run's. False with the reason when the
    // file cannot be opened (a link, or anything but a regular file, is refused).
    bool open(const std::string& path, bool append, std::string& error_text);
    bool is_open() const { return file_.is_open(); }

    // Writes one row; does nothing when no file is open.
    void write_row(const std::string& name, const FileResult& result);

    // Closes the file; a failing close counts as a failed write.
    void close();

    // True once any write or close has failed.
    bool failed() const { return failed_; }

private:
    void write_text(const std::string& text);
    void note_failure(const std::string& reason);

    OutputFile file_;
    std::string path_;
    size_t length_ = 0;  // bytes of complete rows in a regular file
    bool failed_ = false;
};

}  // namespace kestrivo
