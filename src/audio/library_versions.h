#pragma once
#include <string>

namespace kestrivo {

// Versions of the decoding libraries actually loaded, read from them at run time.
std::string sndfile_version();  // e.g. "1.2.0"
std::string mpg123_version();
std::string flac_version();  // e.g. "1.4.2"
std::string
vorbis_version();  // e.g. "1.3.7"   // the loaded library's file, e.g. "libmpg123.so.0.47.0": it has no version call

}  // namespace kestrivo
