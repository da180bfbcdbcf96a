#pragma once
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "setup/run_options.h"

namespace kestrivo {

// Reads an option's value its own way into the record; false after printing why not.
using ValueReader = bool (*)(const std::string& value, RunOptions& options);
struct NoEffect {};  // accepted and ignored
// Prints a text and ends the run with exit code 0, wherever it stands on the command line.
enum class Immediate { help, version, about };

// Where an option lands, which also says what it takes: a bool member is a flag set to true, a string
// member takes a value as it is, a float or double member a number and an int member an integer (both
// checked against the option's range), a reader a value its own way. The value is the next argument, or
// what follows "=" in "--name=value".
using OptionTarget = std::variant<NoEffect, Immediate, bool RunOptions::*, std::string RunOptions::*,
                                  float RunOptions::*, double RunOptions::*, int RunOptions::*, ValueReader>;

// What a value names, for shell completion: a file (of a kind when `ValueKind::onnx` or `json`), or
// something typed (a number, K/N).
enum class ValueKind { typed, file, onnx, json };

constexpr double no_limit = std::numeric_limits<double>::infinity();

// The values a number or integer option accepts, and the error printed after its name outside them.
struct ValueRange {
    double min = 0.0;
    double max = no_limit;
    const char* error = "";
};

// One option, and its row in the help. Options may stand before, between and after the inputs.
struct OptionSpec {
    const char* name;
    const char* alias = nullptr;
    const char* value_name = nullptr;  // shown after the name, e.g. "<f>"; a flag has none
    ValueKind value_kind = ValueKind::typed;
    OptionTarget target;
    ValueRange range = {};
    // The row's text; each further line starts under the first. "{}" stands for the default, taken
    // from RunOptions{} through the target and shown with `decimals` digits when it is a number.
    const char* help = "";
    int decimals = 0;
    int label_width = 17;               // the text starts this far after the row's indent and ": "
    bool RunOptions::*given = nullptr;  // set to true when the option is given
    bool windows_only = false;          // does something on Windows only: accepted everywhere, completed there
};

std::span<const OptionSpec> option_table();

// The entry spelled `argument` (its name or alias), or null.
const OptionSpec* find_option(const std::string& argument);

bool takes_value(const OptionSpec& option);

// The text an option's help row shows, with "{}" replaced by the default and its line breaks kept.
std::string help_text(const OptionSpec& option);

// The option's rows in the help, each ending in a line end.
std::string help_rows(const OptionSpec& option);

}  // namespace kestrivo
