#pragma once
#include <cstdio>
#include <string>

#include "pipeline/analysis_settings.h"
#include "pipeline/file_result.h"

namespace kestrivo {

// `name` is the file name as it is to be shown (console_name in terminal_text.h).

// One line for a complete file.
void print_file_line(std::FILE* out, const std::string& name, const FileResult& result);

// The detailed block for a complete file (--details). `terminal`: standard output is a terminal, so
// the dump's file name is shown with its control bytes escaped.
void print_file_details(std::FILE* out, const std::string& name, const FileResult& result,
                        const AnalysisSettings& settings, bool terminal);

// The failure line for a file that did not complete, in both modes.
void print_file_failure(std::FILE* out, const std::string& name, const FileResult& result);

}  // namespace kestrivo
