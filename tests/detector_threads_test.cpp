// The detector's intra-op thread count: a session opened with N threads runs N - 1 pool threads of its
// own beside the caller's, counted in /proc/self/task; without a count the runtime's default applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "runtime/detector.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Threads of the process while a detector opened with `threads` is open.
int threads_while_open(int threads) {
    std::string error;
    testing::internal::CaptureStderr();
    const std::unique_ptr<Detector> model = open_test_detector(model_fixture("pass3.onnx"), "", true, 0, error, threads);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(model) << error;
    const int count = thread_count();
    return count;
}

TEST(DetectorThreads, IntraOpCountSetsThePoolSize) {
    const int one = threads_while_open(1);
    EXPECT_EQ(threads_while_open(4), one + 3);
    EXPECT_EQ(threads_while_open(2), one + 1);
    // Without a count the runtime sizes the pool itself, one thread per physical core at most (on a
    // machine of two hyper-threads of one core, that is the caller's thread alone).
    const int by_default = threads_while_open(0);
    EXPECT_GE(by_default, one);
    EXPECT_LE(by_default, one + static_cast<int>(std::thread::hardware_concurrency()) - 1);
}

}  // namespace
