#pragma once
// Shared by the runtime tests: fixture paths, the real runtime, files in temporary directories.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/ort_runtime.h"
#include "support/run_program.h"

inline std::string model_fixture(const std::string& name) {
    return std::string(KESTRIVO_FIXTURES) + "/models/" + name;
}

// The real runtime beside the test executable, with its environment.
inline bool load_real_ort(std::string& error_text) {
    return load_ort_runtime(error_text) && ensure_ort_env(error_text);
}

using test_support::TempDir;

inline std::string write_file(const TempDir& dir, const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
}

inline std::string copy_into(const TempDir& dir, const std::string& from, const std::string& name) {
    std::filesystem::copy_file(from, dir.file(name));
    return dir.file(name);
}
