#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "setup/run_options.h"

namespace kestrivo {

// Result of parsing: either options to run with, or an exit code after everything was printed.
struct ParseOutcome {
    std::optional<RunOptions> options;
    int exit_code = 0;
};

// arguments excludes the program path. `colors` carries the two colour flags decided before parsing.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const RunOptions& colors);

// Stores one option of the table in the record (and marks it given where the table asks); false after
// printing its error. `value` is unused by a flag. The service's parser applies the options it shares
// with a batch run through it too.
struct OptionSpec;
bool apply_option(const OptionSpec& option, const std::string& value, RunOptions& o);

// False, after saying why, when --model-set comes with --model or --sidecar.
bool model_choice_is_clear(const RunOptions& o);

// Number rule shared by the four number options; prints its own message on failure.
bool parse_number_option(const std::string& text, const char* option_name, double& value);

void print_usage(std::FILE* stream);
void print_version();
void print_about();

}  // namespace kestrivo
