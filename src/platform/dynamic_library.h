#pragma once
#include <string>

namespace kestrivo {

// Keeps the current directory and PATH out of every later library search of the process, the runtime's
// own loads of its dependencies included (Windows); POSIX loaders need nothing, as every load here
// names an absolute path.
void restrict_library_search();
// Opens a shared library by absolute path only, so no search path can substitute another file.
// Returns null on failure. The library stays loaded until the process ends.
void* open_library_at(const std::string& absolute_path);

// Why the calling thread's last open_library_at failed, as the system's loader says it ("...: cannot
// open shared object file: Too many open files"); empty when it gave no reason.
std::string last_library_error();

// Address of an exported symbol, or null when the library does not export it.
void* library_symbol(void* library, const char* name);

// The file name (no folder) of the loaded library that holds `symbol`, its links resolved; empty when
// it cannot be told (a symbol linked into the program itself gives the program's name).
std::string library_file_of(const void* symbol);

// The system's own library directories, most specific first (no environment variable is consulted).
const char* const* system_library_directories();

}  // namespace kestrivo
