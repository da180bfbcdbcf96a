#include "pipeline/helper_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace kestrivo;

namespace {

// Every round runs each part exactly once, on as many threads as there are parts, and has ended when
// run returns: a helper that missed a round or ran one twice would leave a count other than the rounds.
TEST(HelperThreads, EveryPartRunsOnceInEveryRound) {
    for (size_t helpers : {0u, 1u, 3u}) {
        SCOPED_TRACE(helpers);
        HelperThreads threads(helpers);
        ASSERT_EQ(threads.count(), helpers);
        std::vector<std::atomic<int>> runs(helpers + 1);
        constexpr int rounds = 2000;
        for (int round = 0; round < rounds; ++round) {
            threads.run([&](size_t part) { runs[part].fetch_add(1); });
            for (size_t part = 0; part <= helpers; ++part) ASSERT_EQ(runs[part].load(), round + 1) << "part " << part;
        }
    }
}

}  // namespace
