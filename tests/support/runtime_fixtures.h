#pragma once
// Shared by the runtime tests: fixture paths, the real runtime, files in temporary directories.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/detector.h"
#include "runtime/ort_environment.h"
#include "setup/detector_setup.h"
#include "support/run_program.h"

using namespace kestrivo;

inline std::string model_fixture(const std::string& name) { return std::string(KESTRIVO_FIXTURES) + "/models/" + name; }

// One environment for the whole test process, opened on first use; released at exit, after every
// test's sessions.
inline OrtEnvironment& test_environment() {
    static OrtEnvironment environment;
    std::string notice, error_text;
    if (!environment.get() && !environment.open(notice, error_text)) ADD_FAILURE() << error_text;
    return environment;
}

// The real runtime beside the test executable, with its environment.
inline bool load_real_ort(std::string& error_text) {
    std::string notice;
    return test_environment().open(notice, error_text);
}

// Opens a detector in the test environment the way the program starts one, "[model]" lines included.
inline std::unique_ptr<Detector> open_test_detector(const std::string& model_path, const std::string& sidecar,
                                                    bool cpu_only, int gpu_index, std::string& error_text,
                                                    int intra_op_threads = 0) {
    return set_up_detector(test_environment(), DetectorSettings{model_path, sidecar, cpu_only, gpu_index, intra_op_threads},
                           error_text);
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
