// The detector's intra-op thread count: a session opened with N threads runs N - 1 pool threads of its
// own beside the caller's, counted in /proc/self/task; without a count, as many as the cores the process
// may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>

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
    // Without a count, one per core the process may use (not the runtime's own choice of one per core of
    // the machine).
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(threads_while_open(0), one + CPU_COUNT(&allowed) - 1);
}

}  // namespace
