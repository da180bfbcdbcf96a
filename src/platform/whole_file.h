#pragma once
#include <string>

namespace kestrivo {

// Reads a regular file whole through one descriptor (opened as every input is: no link followed, no
// wait on a FIFO, regular files only, so a device such as /dev/zero is refused rather than read
// forever). A read error is an error, never the end of the file. False with the reason.
bool read_whole_file(const std::string& path, std::string& content, std::string& error_text);

}  // namespace kestrivo
