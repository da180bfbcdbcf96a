#pragma once
#include <string>

#include "app/run_options.h"
#include "pipeline/file_result.h"

// Takes one file from decoding to its final status. Never fails: per-file problems become the result's
// status and reason. Prints nothing but the dump failure line on standard error.
FileResult process_file(const std::string& path, const RunOptions& options);
