#pragma once
#include <string>

// Versions of the decoding libraries actually loaded, read from them at run time.
std::string sndfile_version();  // e.g. "1.2.0"
std::string mpg123_version();   // the loaded library's file, e.g. "libmpg123.so.0.47.0": it has no version call
