#pragma once
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "app/run_options.h"

namespace kestrivo {

// Reads an option's value its own way into the record; false after printing why not.
using ValueReader = bool (*)(const std::string& value, RunOptions& options);
struct NoEffect {};   // accepted and ignored
struct ShowAbout {};  // prints the about text and ends the run

// Where an option lands, which also says what it takes: a bool member is a flag set to true, a string
// member takes the next argument as it is, a float or double member a number and an int member an
// integer (both checked against the option's range), a reader the next argument its own way.
using OptionTarget = std::variant<NoEffect, ShowAbout, bool RunOptions::*, std::string RunOptions::*,
                                  float RunOptions::*, double RunOptions::*, int RunOptions::*, ValueReader>;

constexpr double no_limit = std::numeric_limits<double>::infinity();

// The values a number or integer option accepts, and the error printed after its name outside them.
struct ValueRange {
    double min = 0.0;
    double max = no_limit;
    const char* error = "";
};

// One option accepted after the input path, and its row in the help.
struct OptionSpec {
    const char* name;
    const char* alias = nullptr;
    const char* value_name = nullptr;  // shown after the name, e.g. "<f>"; a flag has none
    OptionTarget target;
    ValueRange range = {};
    // The row's text; each further line starts under the first. "{}" stands for the default, taken
    // from RunOptions{} through the target and shown with `decimals` digits when it is a number.
    const char* help = "";
    int decimals = 0;
    int label_width = 17;  // the text starts this far after the row's indent and ": "
    bool RunOptions::*given = nullptr;  // set to true when the option is given
};

std::span<const OptionSpec> option_table();

// The entry spelled `argument` (its name or alias), or null.
const OptionSpec* find_option(const std::string& argument);

bool takes_value(const OptionSpec& option);

// The option's rows in the help, each ending in a line end.
std::string help_rows(const OptionSpec& option);

}  // namespace kestrivo
