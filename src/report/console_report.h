#pragma once
#include <cstdio>
#include <string>

#include "app/run_options.h"
#include "pipeline/file_result.h"

// `name` is the file name as it is to be shown (console_name in terminal_text.h).

// One line for a complete file.
void print_file_line(std::FILE* out, const std::string& name, const FileResult& result);

// The detailed block for a complete file (--details).
void print_file_details(std::FILE* out, const std::string& name, const FileResult& result,
                        const RunOptions& options);

// The failure line for a file that did not complete, in both modes.
void print_file_failure(std::FILE* out, const std::string& name, const FileResult& result);
