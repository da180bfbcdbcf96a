#pragma once
#include <string>

namespace kestrivo {

// The SHA-256 of a file's bytes as lower-case hex, so that a report names exactly the model it came
// from. False with the system's reason when the file cannot be read.
bool file_sha256(const std::string& path, std::string& hex, std::string& error_text);

// The last component of a path.
std::string file_name_of(const std::string& path);

}  // namespace kestrivo
