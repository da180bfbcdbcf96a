#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// The whole program: start-up, one file or a batch, release; returns the process exit code.
// `arguments` excludes the program path.
int run(const std::vector<std::string>& arguments);

}  // namespace kestrivo
