#pragma once
#include <string>

// A file of records that each end with a line feed, written so that an interrupted run never leaves a
// record half on disk for the next run to build on: each record goes to the kernel in one write() call,
// and a file opened for appending first loses an unterminated last line (a record cut short).
class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Truncates, or with `append` keeps whole lines and goes to the end. False with the system's reason.
    bool open(const std::string& path, bool append, std::string& error_text);
    bool is_open() const { return fd_ >= 0; }
    // The file held no bytes when it was opened (or was truncated).
    bool was_empty() const { return was_empty_; }

    // Writes the whole text; false with the system's reason.
    bool write(const std::string& text, std::string& error_text);

    // False with the system's reason when closing fails; a closed file closes again as a success.
    bool close(std::string& error_text);

private:
    int fd_ = -1;
    bool was_empty_ = true;
};

// The length of `text` up to and including its last line feed: what stays of a file whose last line
// has no line feed.
size_t complete_lines_length(const std::string& text);
