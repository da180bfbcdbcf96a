#pragma once
#include <string>

namespace kestrivo {

// "-" as an input names standard input, and as a results file standard output.
inline bool is_standard_stream(const std::string& path) { return path == "-"; }

}  // namespace kestrivo
