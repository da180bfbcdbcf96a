#include "app/run_driver.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/run_options.h"
#include "pipeline/process_file.h"
#include "platform/console.h"
#include "report/console_report.h"

namespace {

// One file given on the command line: report it and choose the exit code from its status.
int run_single_file(const RunOptions& options) {
    FileResult result = process_file(options.input_path, options);
    if (!result.ok) {
        print_file_failure(stdout, options.input_path, result);
        return 1;
    }
    if (options.details)
        print_file_details(stdout, options.input_path, result, options);
    else
        print_file_line(stdout, options.input_path, result);
    return result.status == "AI" ? 2 : 0;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    ColorFlags colors = decide_colors();
    RunOptions defaults;
    defaults.stdout_color = colors.stdout_color;
    defaults.stderr_color = colors.stderr_color;

    ParseOutcome parsed = parse_command_line(arguments, defaults);
    if (!parsed.options) return parsed.exit_code;
    const RunOptions& options = *parsed.options;

    int exit_code = run_single_file(options);
    std::fflush(stdout);
    return exit_code;
}
