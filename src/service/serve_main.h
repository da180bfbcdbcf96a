#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// `kestrivo serve`: the HTTP service, from its options (the arguments after "serve") to the exit code:
// 0 after a graceful stop, 1 when it could not start.
int run_serve(const std::vector<std::string>& arguments);

}  // namespace kestrivo
