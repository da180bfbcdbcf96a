#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrivo {

// A file written through its own descriptor, closed on every exit path. Failures give the system's
// reason ("Permission denied", "No space left on device", ...).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates the file, or with `append` keeps its content and writes after it. "-" is
    // standard output, taken as the shell set it up (through a descriptor of its own).
    bool open(const std::string& path, bool append, std::string& error_text);
    bool is_open() const { return fd_ >= 0; }

    // A regular file's whole content, for an appending writer that must check what is already there;
    // empty for any other kind of file.
    bool read_content(std::string& content, std::string& error_text);

    // Cuts a regular file to `length` bytes.
    bool truncate(size_t length, std::string& error_text);

    // Cuts a regular file after its last line feed (to nothing without one), reading only its tail, and
    // tells the length left: a line record cut short goes, whatever the file's size.
    bool cut_after_last_line_feed(size_t& length, std::string& error_text);

    // Writes the whole text with one write() call (more only if the system takes part of it), so a kill
    // never splits it; a failure may still leave a part of it written.
    bool write(std::string_view text, std::string& error_text);

    // Writes a whole record (a row, a line) after the `length` bytes of whole records, and adds its size
    // to `length`; when the write fails part-way, cuts the file back to `length`, so the next record is
    // never glued to a part of this one.
    bool write_record(std::string_view text, size_t& length, std::string& error_text);

    // Closes the descriptor; false when closing reports an error (a delayed write failure).
    bool close(std::string* error_text = nullptr);

private:
    int fd_ = -1;
    bool regular_ = false;
};

// The length of `text` up to and including its last line feed.
size_t complete_lines_length(std::string_view text);

}  // namespace kestrivo
