// The command line parser. The input is the argument list, arguments separated by NUL bytes. Options it
// accepts must lie within the ranges the rest of the program relies on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "setup/command_line.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    if (size > 0) arguments.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const ParseOutcome outcome = parse_command_line(arguments, RunOptions{});
    if (!outcome.options) {
        FUZZ_CHECK(outcome.exit_code == 0 || outcome.exit_code == 1);
        return 0;
    }
    const RunOptions& o = *outcome.options;
    FUZZ_CHECK(!o.inputs.empty());
    for (const std::string& input : o.inputs)
        FUZZ_CHECK(std::find(arguments.begin(), arguments.end(), input) != arguments.end());
    FUZZ_CHECK(o.threshold >= 0.0f && o.threshold <= 1.0f);
    FUZZ_CHECK(o.vad_threshold >= 0.0f && o.vad_threshold <= 1.0f);
    FUZZ_CHECK(std::isfinite(o.vad_min_speech) && o.vad_min_speech >= 0.0);
    FUZZ_CHECK(std::isfinite(o.max_seconds) && o.max_seconds >= 0.0);
    FUZZ_CHECK(o.gpu_index >= 0);
    return 0;
}
