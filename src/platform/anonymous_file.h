#pragma once
#include <cstddef>
#include <string>

#include "platform/file_descriptor.h"

namespace kestrivo {

// Files without a name, for bytes received from elsewhere (a request body): nobody can open them by a
// path, and they vanish with their last descriptor. POSIX only: the service that uses them is not built
// for Windows.

// A file in memory (memfd_create); nothing reaches a disk.
bool create_memory_file(FileDescriptor& file, std::string& error);

// A file on the file system that holds `directory`, with no name in it (O_TMPFILE), readable and
// writable by this process only.
bool create_unnamed_file(const std::string& directory, FileDescriptor& file, std::string& error);

// Appends all of `bytes` at the file's offset; false with the system's reason.
bool append_bytes(const FileDescriptor& file, const char* bytes, size_t size, std::string& error);

}  // namespace kestrivo
