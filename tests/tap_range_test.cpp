/*
 * Pins down how a half-width around a position becomes an inclusive range of whole sample indexes.
 * The first test holds the two rounding helpers against std::floor and std::ceil; the second
 * checks the ranges taps_at builds, both near zero and past 2^31.
 */
#include "pipeline/tap_range.h"

using namespace kestrivo;

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(TapRange, WholeNumberRoundingAgreesWithTheLibrary) {
    // Negative fractions tell flooring from truncation: -2.75 must floor to -3 and ceil to -2.
    const double values[] = {0.0,    -0.0,    0.5,          -0.5,          1.0,           -1.0,
                             2.75,   -2.75,   1e-300,       -1e-300,       88.2,          -88.2,
                             3e9,    -3e9,    3e9 + 0.25,   -3e9 - 0.25,   0x1p52 + 1.0,  -0x1p52 - 1.0,
                             0x1p62, -0x1p62, 2147483647.5, -2147483648.5, 4294967296.75, 1e15 + 0.5};
    for (double v : values) {
        EXPECT_EQ(floor_to_int64(v), static_cast<int64_t>(std::floor(v))) << v;
        EXPECT_EQ(ceil_to_int64(v), static_cast<int64_t>(std::ceil(v))) << v;
    }
}

TEST(TapRange, PositionsPastThe32BitRangeKeepTheirTaps) {
    struct Case {
        double t;
        double hw;
        int64_t first;
        int64_t last;
    };
    // Output 10^9 of a 44.1 kHz signal sits at 2756250000 input samples, past 2^31; a 32-bit tap index
    // would have wrapped to a negative number there.
    const double hw441 = 32.0 / (16000.0 / 44100.0);  // 88.2
    // The first tap is position minus half-width rounded up, the last is their sum rounded down:
    // 0.5 with 32 spans -31.5 to 32.5, so taps -31 to 32.
    const Case cases[] = {
        {0.0, 32.0, -32, 32},
        {0.5, 32.0, -31, 32},
        {1e9 * 2.75625, hw441, 2756249912, 2756250088},
        {4294967296.5, 32.0, 4294967265, 4294967328},
        {3.0, 96.0, -93, 99},
    };
    for (const Case& c : cases) {
        const TapRange taps = taps_at(c.t, c.hw);
        EXPECT_EQ(taps.first, c.first) << c.t;
        EXPECT_EQ(taps.last, c.last) << c.t;
    }
    EXPECT_GT(taps_at(1e9 * 2.75625, hw441).first, int64_t{std::numeric_limits<int32_t>::max()});
}

}  // namespace
