#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/run_options.h"

namespace kestrivo {

// Result of parsing: either options to run with, or an exit code after everything was printed.
struct ParseOutcome {
    std::optional<RunOptions> options;
    int exit_code = 0;
};

// arguments excludes the program path. `colors` carries the two colour flags decided before parsing.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const RunOptions& colors);

// Number rule shared by the four number options; prints its own message on failure.
bool parse_number_option(const std::string& text, const char* option_name, double& value);

void print_usage(std::FILE* stream);
void print_version();
void print_about();

}  // namespace kestrivo
