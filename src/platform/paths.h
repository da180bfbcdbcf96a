#pragma once
#include <cstddef>
#include <string>

// Directory of the running executable, without a trailing separator.
std::string executable_directory();

// dir + "/" + name: the separator this platform uses between path components.
std::string join_path(const std::string& dir, const std::string& name);

// The file system knows the path (a link counts as itself, whatever it points to).
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);      // follows links
bool is_regular_file(const std::string& path);   // follows links

// What an existing path is when it is not a regular file ("FIFO", "character device", "directory", ...),
// found without opening it; null for a regular file or a path that cannot be queried. Follows links.
const char* special_file_kind(const std::string& path);

// Position of the dot that starts the file name's extension (a dot after the last "/" or "\"), or npos.
size_t extension_dot(const std::string& path);
