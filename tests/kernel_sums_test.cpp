/*
 * Checks which builds of the summing kernels this machine can run, and compares their dot, dot4
 * and blend4 results with scalar long double loops. runnable_kernel_sums() supplies the list of
 * builds, and kernel_sums() is expected to return its last entry. The agreement test walks that
 * same list, so on a processor without AVX2 and FMA it covers the portable build alone.
 */
#include "pipeline/kernel_sums.h"

using namespace kestrivo;

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(KernelSums, TheWidestRunnableBuildIsChosen) {
    const std::vector<const KernelSums*>& all = runnable_kernel_sums();
    ASSERT_FALSE(all.empty());
    EXPECT_STREQ(all.front()->name, "portable");
    // Compared by address, so the order of the list matters: portable first, the build in use
    // last.
    EXPECT_EQ(&kernel_sums(), all.back());
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    EXPECT_EQ(all.size() > 1, avx2);
}

// Every length from 0 to past the widest loop's round, from unaligned starts, against long double
// arithmetic: the vector body, the narrower rounds and the tail must each count every term once, and
// nothing may be written past the end.
TEST(KernelSums, EveryBuildAgreesWithLongDoubleArithmetic) {
    const double mix[4] = {-0.0625, 0.5625, 0.5625, -0.0625};
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // Keeps the reads in bounds: at offset 3, n stops at 72, and blend4's fourth row ends at index
    // 3 * 75 + 3 + 71 = 299 of k's 303 values.
    constexpr size_t stride = 75;
    std::vector<float> x(stride + 3);
    std::vector<double> k(4 * stride + 3);
    for (float& v : x) v = sample(gen);
    for (double& v : k) v = value(gen);
    for (const KernelSums* sums : runnable_kernel_sums()) {
        for (size_t offset : {0u, 1u, 3u}) {
            for (size_t n = 0; n <= stride - offset; ++n) {
                SCOPED_TRACE(std::string(sums->name) + " n " + std::to_string(n) + " offset " + std::to_string(offset));
                long double expected = 0.0L;
                for (size_t m = 0; m < n; ++m) expected += static_cast<long double>(x[offset + m]) * k[offset + m];
                EXPECT_NEAR(sums->dot(x.data() + offset, k.data() + offset, n), static_cast<double>(expected), 1e-13);
                // The runs start at different offsets into x but share one k, so outputs stored in
                // the wrong order show up.
                const float* runs[4] = {x.data() + offset, x.data() + 1, x.data() + 2, x.data()};
                double four[4];
                sums->dot4(runs, k.data() + offset, n, four);
                for (size_t o = 0; o < 4; ++o) {
                    long double v = 0.0L;
                    for (size_t m = 0; m < n; ++m) v += static_cast<long double>(runs[o][m]) * k[offset + m];
                    EXPECT_NEAR(four[o], static_cast<double>(v), 1e-13) << "run " << o;
                }
                // The extra element is a sentinel. The weights' magnitudes add up to 1.25 and k
                // stays within 1, so no blended value can be 7.
                std::vector<double> blended(n + 1, 7.0);
                sums->blend4(k.data() + offset, stride, mix, n, blended.data());
                for (size_t m = 0; m < n; ++m) {
                    long double v = 0.0L;
                    for (size_t q = 0; q < 4; ++q) v += static_cast<long double>(mix[q]) * k[q * stride + offset + m];
                    EXPECT_NEAR(blended[m], static_cast<double>(v), 1e-15) << "element " << m;
                }
                EXPECT_EQ(blended[n], 7.0) << "written past the end";
            }
        }
    }
}

}  // namespace
