#pragma once
#include <string>

namespace kestrivo {

// The character type of the system's own path strings: char (UTF-8 bytes) on POSIX systems, wchar_t
// (UTF-16) on Windows, where libraries such as ONNX Runtime take wide paths.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using NativePath = std::basic_string<PathChar>;

// A UTF-8 path in the system's own form (unchanged on POSIX systems).
NativePath native_path(const std::string& utf8);
// Back to UTF-8.
std::string utf8_path(const NativePath& path);

}  // namespace kestrivo
