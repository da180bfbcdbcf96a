#pragma once
#include <cstddef>
#include <string>

namespace kestrivo {

// Directory of the running executable, without a trailing separator.
std::string executable_directory();

// How start-up lines name a file: one beside the executable (where set-up places the models) by its name
// alone, any other as the user wrote it (so relative to where the user is, when written so).
std::string shown_path(const std::string& path);

// The characters that separate path components here: "/" on POSIX systems, "\\/" on Windows.
const char* path_separators();
// dir + "/" + name: the separator this platform uses between path components, left out when `dir` ends
// with a separator already (a folder typed `in/` gives `in/a.wav`, as `in` does).
std::string join_path(const std::string& dir, const std::string& name);

// `path` with each run of separators after its first character written as its first separator: the
// form in which two spellings of one walked path (`in//a.wav`, `in/a.wav`) compare equal.
std::string single_separators(const std::string& path);

// The file system knows the path (a link counts as itself, whatever it points to).
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);     // follows links
bool is_regular_file(const std::string& path);  // follows links

// The path names the same file from any working directory.
bool is_absolute_path(const std::string& path);

// `name` as seen from the folder that holds `file`: unchanged when absolute or when `file` names no folder,
// else that folder (as `file` writes it, separator included) followed by `name`.
std::string path_beside(const std::string& file, const std::string& name);

// Position of the dot that starts the file name's extension (a dot after the last "/" or "\"), or npos.
size_t extension_dot(const std::string& path);

}  // namespace kestrivo
