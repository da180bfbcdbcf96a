#pragma once
#include <string>

namespace kestrivo {

// Reads a regular file whole through one descriptor (opened as every input is: no link followed, no
// wait on a FIFO, regular files only, so a device such as /dev/zero is refused rather than read
// forever). A read error is an error, never the end of the file. False with the reason.
bool read_whole_file(const std::string& path, std::string& content, std::string& error_text);

// Reads a file the user named for an option whole (a link is followed, a device or a FIFO refused
// without waiting), at most `max_bytes` of it: a larger file is refused ("larger than 1 MiB") before
// more than that is read, whatever its size said when it was opened.
bool read_named_file(const std::string& path, size_t max_bytes, std::string& content, std::string& error_text);

}  // namespace kestrivo
