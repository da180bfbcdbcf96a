#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "pipeline/windowing.h"

using namespace kestrivo;

namespace {

struct StaticCase {
    uint64_t n;
    std::vector<uint64_t> starts;
    bool loop_padded;
};

TEST(StaticPlanning, DefaultWindowTable) {
    const StaticCase cases[] = {
        {20000, {0}, true},     {63999, {0}, true},         {64000, {0}, false},
        {64001, {0, 1}, false}, {96000, {0, 32000}, false}, {100000, {0, 32000, 36000}, false},
    };
    for (const StaticCase& c : cases) {
        FramePlan plan = plan_windows(c.n, 64000, 32000);
        EXPECT_EQ(plan.starts, c.starts) << "n=" << c.n;
        EXPECT_EQ(plan.tile && c.n < plan.length, c.loop_padded) << "n=" << c.n;
        EXPECT_EQ(plan.length, 64000u);
    }
}

TEST(StaticPlanning, TiledWindowRepeatsTheClipFromItsStart) {
    std::vector<float> clip(20000);
    std::iota(clip.begin(), clip.end(), 0.0f);
    FramePlan plan = plan_windows(clip.size(), 64000, 32000);
    std::vector<float> w = extract_window(clip, plan, 0);
    ASSERT_EQ(w.size(), 64000u);
    EXPECT_EQ(w[19999], 19999.0f);
    EXPECT_EQ(w[20000], 0.0f);
    EXPECT_EQ(w[60000], 0.0f);  // three full repetitions, then 4000 samples
    EXPECT_EQ(w[63999], 3999.0f);

    std::vector<float> short_by_one(63999, 1.0f);
    short_by_one[0] = 7.0f;
    plan = plan_windows(short_by_one.size(), 64000, 32000);
    EXPECT_EQ(extract_window(short_by_one, plan, 0).back(), 7.0f);
}

TEST(StaticPlanning, EndAlignedWindowIsCutFromTheEnd) {
    std::vector<float> signal(100000);
    std::iota(signal.begin(), signal.end(), 0.0f);
    FramePlan plan = plan_windows(signal.size(), 64000, 32000);
    std::vector<float> last = extract_window(signal, plan, 2);
    EXPECT_EQ(last.front(), 36000.0f);
    EXPECT_EQ(last.back(), 99999.0f);
}

struct DynamicCase {
    uint64_t n;
    std::vector<std::pair<uint64_t, uint64_t>> segments;
};

TEST(DynamicPlanning, SegmentTable) {
    const DynamicCase cases[] = {
        {100000, {{0, 100000}}},
        {325000, {{0, 320000}}},
        {330000, {{0, 320000}, {320000, 10000}}},
        {640000, {{0, 320000}, {320000, 320000}}},
        {300, {{0, 300}}},
    };
    for (const DynamicCase& c : cases) {
        std::vector<Segment> plan = plan_segments(c.n, 320000, 8000, 400);
        std::vector<std::pair<uint64_t, uint64_t>> got;
        for (const Segment& s : plan) got.emplace_back(s.start, s.length);
        EXPECT_EQ(got, c.segments) << "n=" << c.n;
    }
    // The model's floor decides when it is larger than the minimum tail.
    EXPECT_EQ(plan_segments(1000 + 500, 1000, 100, 600).size(), 1u);
    EXPECT_EQ(plan_segments(1000 + 600, 1000, 100, 600).size(), 2u);
}

TEST(Normalisation, FourSamples) {
    std::vector<float> w{1, 2, 3, 4};
    normalize_window(w, 1e-7f);
    const float expected[] = {-1.341641f, -0.447214f, 0.447214f, 1.341641f};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(w[i], expected[i], 1e-6);
}

TEST(Normalisation, ConstantWindowBecomesZerosAndEmptyIsLeftAlone) {
    std::vector<float> w(100, 0.25f);
    normalize_window(w, 1e-7f);
    for (float x : w) EXPECT_EQ(x, 0.0f);
    WindowStats stats = normalized_window_stats(std::vector<float>(50, -3.0f), 1e-7f);
    EXPECT_EQ(stats.mean, 0.0);
    EXPECT_EQ(stats.std, 0.0);
    std::vector<float> empty;
    normalize_window(empty, 1e-7f);
    EXPECT_TRUE(empty.empty());
}

TEST(Normalisation, WindowStatsAreNearZeroAndOne) {
    std::vector<float> w(64000);
    for (size_t i = 0; i < w.size(); ++i) w[i] = 0.3f + 0.1f * std::sin(0.01f * static_cast<float>(i));
    WindowStats stats = normalized_window_stats(w, 1e-7f);
    EXPECT_NEAR(stats.mean, 0.0, 1e-6);
    EXPECT_NEAR(stats.std, 1.0, 1e-4);
}

}  // namespace
