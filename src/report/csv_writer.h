#pragma once
#include <cstdio>
#include <string>

#include "pipeline/file_result.h"

extern const char* const csv_header_line;

// One file's row, "\n" included: the full shape for a complete file, the short shape (name, verdict,
// notes) for a failed or TOO_LONG file.
std::string format_csv_row(const std::string& name, const FileResult& result);

// The results file. Every row is flushed as soon as it is written, so an interrupted run leaves each
// finished file's row on disk. The first failed write or flush is reported once on standard error and
// remembered, so the run can refuse to call itself a success.
class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Truncates and writes the header, or with `append` keeps the content and writes the header only
    // when the file is new or empty. False when the file cannot be opened.
    bool open(const std::string& path, bool append);
    bool is_open() const { return file_ != nullptr; }

    // Writes one row and flushes it; does nothing when no file is open.
    void write_row(const std::string& name, const FileResult& result);

    // Closes the file; a failing final flush counts as a failed write.
    void close();

    // True once any write, flush or close has failed.
    bool failed() const { return failed_; }

private:
    void write_text(const std::string& text);
    void note_failure();

    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};
