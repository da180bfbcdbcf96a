#pragma once
#include <string>

#include "platform/file_descriptor.h"

namespace kestrivo {

// open_regular_file for `name` relative to the open directory `directory_fd` (AT_FDCWD: the working
// directory, so a path as given): never through a link in the last component unless `link` follows it,
// never waiting on a FIFO, kept only when the opened file itself is a regular file.
OpenOutcome open_regular_file_at(int directory_fd, const std::string& name, FileDescriptor& file, std::string& error,
                                 LastLink link = LastLink::refuse);

}  // namespace kestrivo
