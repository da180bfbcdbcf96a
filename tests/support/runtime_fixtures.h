#pragma once
// Shared by the runtime tests: fixture paths, the real runtime, temporary directories, stderr capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/ort_runtime.h"

inline std::string model_fixture(const std::string& name) {
    return std::string(KESTRIVO_FIXTURES) + "/models/" + name;
}

// The real runtime beside the test executable, with its environment.
inline bool load_real_ort(std::string& error_text) {
    return load_ort_runtime(error_text) && ensure_ort_env(error_text);
}

class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/kestrivo_test_XXXXXX";
        path_ = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    std::string copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, file(name));
        return file(name);
    }

private:
    std::string path_;
};
